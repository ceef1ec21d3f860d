// Runs veltrano and the floor program in turns on the X server in DISPLAY and prints the median
// of each figure for both, with the ratio veltrano / floor.
//
//   veltrano_bench [runs]     (default 7)
//
// VELTRANO_PROGRAM and VELTRANO_FLOOR_PROGRAM name other builds of the two (the Windows ones,
// with VELTRANO_LAUNCHER=wine).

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

// One run: launch, wait for the window, check the picture, measure the idle, close.
bool Measure(XSession& x, const std::string& program, Figures& figures)
{
    const auto launched = Clock::now();
    Program run = Launch(program);
    if (x.FindWindowOf(run.pid, 15) == 0) {
        std::fprintf(stderr, "%s: no window\n", program.c_str());
        WaitForExit(run, 0);
        return false;
    }
    const double launchMs = MsSince(launched);
    std::string report;
    const Window window = x.WaitForPictureOf(run.pid, "bench", report);
    if (window == 0) {
        std::fprintf(stderr, "%s: wrong picture: %s\n", program.c_str(), report.c_str());
        WaitForExit(run, 0);
        return false;
    }
    const double idleCpu = CpuPercent(run.pid, 3.0);
    const auto closing = Clock::now();
    x.Close(window);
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

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    XSession x;
    if (x.display() == nullptr || !x.HasWindowManager()) {
        std::fprintf(stderr, "needs an X server with a window manager: run it through bench.sh\n");
        return 2;
    }
    const std::string veltranoProgram = ProgramPath("VELTRANO_PROGRAM", VELTRANO_EXE);
    const std::string floorProgram = ProgramPath("VELTRANO_FLOOR_PROGRAM", FLOOR_EXE);
    Figures veltrano, floor;
    for (int i = 0; i < runs; ++i) {
        // Take turns, and swap who goes first, so that neither always runs on a warmer machine.
        const bool veltranoFirst = i % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isVeltrano = (turn == 0) == veltranoFirst;
            if (!Measure(x, isVeltrano ? veltranoProgram : floorProgram,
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
