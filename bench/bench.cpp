// Runs veltrano and the floor program in turns on the X server in DISPLAY, or natively on a
// headless sway of its own, and prints the median of each figure for both, with the ratio
// veltrano / floor.
//
//   veltrano_bench [--wayland] [runs]     (default 7)
//
// VELTRANO_PROGRAM and VELTRANO_FLOOR_PROGRAM name other builds of the two (the Windows ones,
// with VELTRANO_LAUNCHER=wine).

#include "wayland_harness.h"
#include "x_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    std::vector<double> launchMs, closeMs, peakKib, idleCpu;
};

// The same user's steps on each desktop, through that desktop's harness.
struct OnX {
    XSession x;
    Window window = 0;

    static Program Start(const std::string& program) { return Launch(program); }
    bool Visible(pid_t pid) { return x.FindWindowOf(pid, 15) != 0; }
    bool ShowsPicture(pid_t pid, std::string& report)
    {
        window = x.WaitForPictureOf(pid, "bench", report);
        return window != 0;
    }
    void Close() { x.Close(window); }
};

struct OnSway {
    SwaySession sway;

    Program Start(const std::string& program) { return sway.Launch(program); }
    bool Visible(pid_t pid) { return sway.FindWindowOf(pid, 15).id != 0; }
    bool ShowsPicture(pid_t pid, std::string& report)
    {
        return sway.WaitForPictureOf(pid, "bench", report).id != 0;
    }
    void Close() { sway.Close(); }
};

// One run: launch, wait for the window, check the picture, measure the idle, close.
template <typename Desktop>
bool Measure(Desktop& desktop, const std::string& program, Figures& figures)
{
    const auto launched = Clock::now();
    Program run = desktop.Start(program);
    if (!desktop.Visible(run.pid)) {
        std::fprintf(stderr, "%s: no window\n", program.c_str());
        WaitForExit(run, 0);
        return false;
    }
    const double launchMs = MsSince(launched);
    std::string report;
    if (!desktop.ShowsPicture(run.pid, report)) {
        std::fprintf(stderr, "%s: wrong picture: %s\n", program.c_str(), report.c_str());
        WaitForExit(run, 0);
        return false;
    }
    const double idleCpu = CpuPercent(run.pid, 3.0);
    const auto closing = Clock::now();
    desktop.Close();
    const Ending ending = WaitForExit(run, 10);
    const double closeMs = MsSince(closing);
    if (!ending.exited || ending.status != 0) {
        std::fprintf(stderr, "%s: bad exit (status %d)\n", program.c_str(), ending.status);
        return false;
    }
    figures.launchMs.push_back(launchMs);
    figures.closeMs.push_back(closeMs);
    figures.peakKib.push_back(double(ending.peakRssKib));
    figures.idleCpu.push_back(idleCpu);
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Row(const char* figure, const char* format, const std::vector<double>& veltrano,
         const std::vector<double>& floor)
{
    const double v = Median(veltrano);
    const double f = Median(floor);
    char values[96];
    std::snprintf(values, sizeof values, format, v, f);
    if (f > 0) {
        std::printf("| %s | %s | %.3f |\n", figure, values, v / f);
    } else {
        std::printf("| %s | %s | n/a |\n", figure, values);
    }
}

template <typename Desktop>
int Compare(Desktop& desktop, int runs)
{
    const std::string veltranoProgram = ProgramPath("VELTRANO_PROGRAM", VELTRANO_EXE);
    const std::string floorProgram = ProgramPath("VELTRANO_FLOOR_PROGRAM", FLOOR_EXE);
    Figures veltrano, floor;
    for (int i = 0; i < runs; ++i) {
        // Take turns, and swap who goes first, so that neither always runs on a warmer machine.
        const bool veltranoFirst = i % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isVeltrano = (turn == 0) == veltranoFirst;
            if (!Measure(desktop, isVeltrano ? veltranoProgram : floorProgram,
                         isVeltrano ? veltrano : floor)) {
                return 1;
            }
        }
        std::fprintf(stderr, "run %d of %d done\n", i + 1, runs);
    }

    std::printf("Medians of %d runs each:\n\n", runs);
    std::printf("| figure | veltrano | floor | veltrano / floor |\n|---|---|---|---|\n");
    Row("launch until the window is visible (ms)", "%.1f | %.1f", veltrano.launchMs, floor.launchMs);
    Row("close request until exit (ms)", "%.1f | %.1f", veltrano.closeMs, floor.closeMs);
    Row("peak resident memory (KiB)", "%.0f | %.0f", veltrano.peakKib, floor.peakKib);
    Row("CPU while the picture stands, 3 s (% of a core)", "%.3f | %.3f", veltrano.idleCpu,
        floor.idleCpu);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool wayland = argc > 1 && std::string(argv[1]) == "--wayland";
    const int runs = argc > 1 + int(wayland) ? std::max(1, std::atoi(argv[1 + int(wayland)])) : 7;
    if (wayland) {
        OnSway desktop;
        if (!desktop.sway.error().empty()) {
            std::fprintf(stderr, "%s\n", desktop.sway.error().c_str());
            return 2;
        }
        return Compare(desktop, runs);
    }
    OnX desktop;
    if (desktop.x.display() == nullptr || !desktop.x.HasWindowManager()) {
        std::fprintf(stderr, "needs an X server with a window manager: run it through bench.sh\n");
        return 2;
    }
    return Compare(desktop, runs);
}
