// Runs veltrano and the floor program in rounds on one desktop, and prints for both the least,
// median and greatest of each figure, and the per-round ratio veltrano / floor with its spread.
//
//   veltrano_bench [DESKTOP] [rounds]     (X11 and 7 by default)
//
// DESKTOP is a row of the tests' table (tests/rows.cpp) that this build has: X11, Wayland,
// Xwayland, Wine... The benchmark starts that desktop for itself, as a test does.

#include "desktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kIdleSeconds = 3.0;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One program's figures in one round.
struct Run {
    double mappedMs = kNaN, pictureMs = kNaN, closeMs = kNaN, peakMib = kNaN, idleCpu = kNaN;
    double idleProcesses = kNaN;
};

// One run: launch, wait for the window, then for the exact picture, measure the idle, close.
bool Measure(Desktop& desktop, const std::string& program, std::vector<Run>& runs)
{
    Run run;
    const auto launched = Clock::now();
    Program process = desktop.Launch({}, {}, program);
    if (process.pid <= 0 || !desktop.WaitUntilMapped(process.pid)) {
        std::fprintf(stderr, "%s: no window\n", program.c_str());
        if (process.pid > 0) {
            WaitForExit(process, 0);
        }
        return false;
    }
    run.mappedMs = MsSince(launched);
    std::string report;
    if (!desktop.WaitForPictureOf(process.pid, "bench", report).found) {
        std::fprintf(stderr, "%s: wrong picture: %s\n", program.c_str(), report.c_str());
        WaitForExit(process, 0);
        return false;
    }
    run.pictureMs = MsSince(launched);
    run.idleCpu = desktop.CpuPercent(process.pid, kIdleSeconds, &run.idleProcesses);
    const auto closing = Clock::now();
    desktop.Close();
    const Ending ending = WaitForExit(process, 10);
    run.closeMs = MsSince(closing);
    if (!ending.exited || ending.status != 0) {
        std::fprintf(stderr, "%s: bad exit (status %d)\n", program.c_str(), ending.status);
        return false;
    }
    run.peakMib = double(ending.peakRssKib) / 1024;
    runs.push_back(run);
    return true;
}

// The least, median and greatest of the measured values (NaN ones left out), and an interval
// that holds the median with at least 95% confidence, from order statistics: for n values,
// the k-th least to the k-th greatest, with the largest k such that a fair coin gives fewer
// than k heads in n tosses at most 2.5% of the time. It needs 6 values or more.
struct Spread {
    std::size_t count = 0;
    double least = kNaN, median = kNaN, greatest = kNaN, low = kNaN, high = kNaN;
};

Spread Summarise(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](double value) { return !std::isfinite(value); }),
                 values.end());
    std::sort(values.begin(), values.end());
    Spread spread;
    const std::size_t n = values.size();
    spread.count = n;
    if (n == 0) {
        return spread;
    }
    spread.least = values.front();
    spread.greatest = values.back();
    spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    double below = 0;                       // P(fewer than k heads)
    double term = std::pow(0.5, double(n)); // P(exactly k heads)
    std::size_t k = 0;
    while (k < n / 2 && below + term <= 0.025) {
        below += term;
        term = term * double(n - k) / double(k + 1);
        ++k;
    }
    if (k > 0) {
        spread.low = values[k - 1];
        spread.high = values[n - k];
    }
    return spread;
}

// A value rounded to the power of ten just below `width`, so that no figure is stated more
// precisely than its spread; with no spread, to three significant digits.
std::string Stated(double value, double width)
{
    char text[32];
    if (!(width > 0)) {
        std::snprintf(text, sizeof text, "%.3g", value);
        return text;
    }
    const int exponent = int(std::floor(std::log10(width)));
    const double step = std::pow(10.0, exponent);
    std::snprintf(text, sizeof text, "%.*f", std::max(0, -exponent),
                  std::round(value / step) * step);
    return text;
}

// The median (least–greatest), rounded to the power of ten below the width of the interval
// that holds the median, or of the whole range where there are too few values for one; with
// `interval`, that interval after them in brackets.
std::string Column(const Spread& spread, std::size_t runs, bool interval)
{
    if (spread.count == 0) {
        return "not measured";
    }
    const bool known = std::isfinite(spread.low);
    const double width = known ? spread.high - spread.low : spread.greatest - spread.least;
    std::string text = Stated(spread.median, width) + " (" + Stated(spread.least, width) + "–" +
                       Stated(spread.greatest, width) + ")";
    if (interval) {
        text += known ? " [" + Stated(spread.low, width) + "–" + Stated(spread.high, width) + "]"
                      : " [too few rounds]";
    }
    if (spread.count < runs) {
        text += "; not measured in " + std::to_string(runs - spread.count) + " of " +
                std::to_string(runs) + " runs";
    }
    return text;
}

void FigureRow(const char* figure, double Run::*field, const std::vector<Run>& veltrano,
               const std::vector<Run>& floor, bool ratio = true)
{
    std::vector<double> ours, theirs, ratios;
    for (std::size_t i = 0; i < veltrano.size(); ++i) {
        const double v = veltrano[i].*field;
        const double f = floor[i].*field;
        ours.push_back(v);
        theirs.push_back(f);
        ratios.push_back(f > 0 ? v / f : kNaN);
    }
    // A floor of 0 (an idle CPU time below the scheduler's count) gives no ratio.
    const Spread perRound = Summarise(ratios);
    const std::size_t none = ratios.size() - perRound.count;
    std::string ratioColumn;
    if (ratio && 2 * none > ratios.size()) {
        ratioColumn = "n/a: the floor's figure was 0 in " + std::to_string(none) + " of " +
                      std::to_string(ratios.size()) + " rounds";
    } else if (ratio) {
        ratioColumn = Column(perRound, perRound.count, true);
        if (none > 0) {
            ratioColumn += "; the floor's figure was 0 in " + std::to_string(none) + " rounds";
        }
    }
    std::printf("| %s | %s | %s | %s |\n", figure,
                Column(Summarise(ours), ours.size(), false).c_str(),
                Column(Summarise(theirs), theirs.size(), false).c_str(), ratioColumn.c_str());
}

// One run's figures, unrounded, for a log.
std::string Raw(const Run& run)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "mapped %.1f ms, picture %.1f ms, close %.1f ms, %.2f MiB, idle %.4f%% over %.0f",
                  run.mappedMs, run.pictureMs, run.closeMs, run.peakMib, run.idleCpu,
                  run.idleProcesses);
    return text;
}

std::string LoadAverage()
{
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    load >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

int Compare(Desktop& desktop, const std::string& where, int rounds)
{
    const std::string& veltranoProgram = desktop.row().veltrano;
    const std::string& floorProgram = desktop.row().floor;
    const std::string loadBefore = LoadAverage();
    std::vector<Run> veltrano, floor;
    for (int i = 0; i < rounds; ++i) {
        // Both in every round, and who goes first swaps, so that neither always runs on a warmer
        // machine; the ratio is taken within the round, where the machine's load is alike.
        const bool veltranoFirst = i % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isVeltrano = (turn == 0) == veltranoFirst;
            if (!Measure(desktop, isVeltrano ? veltranoProgram : floorProgram,
                         isVeltrano ? veltrano : floor)) {
                return 1;
            }
        }
        std::fprintf(stderr, "round %d of %d: veltrano %s; floor %s\n", i + 1, rounds,
                     Raw(veltrano.back()).c_str(), Raw(floor.back()).c_str());
    }

    std::printf("%s, %d rounds; each round runs both programs, the first one in turn.\n",
                where.c_str(), rounds);
    std::printf("Load average before: %s; after: %s.\n", loadBefore.c_str(), LoadAverage().c_str());
    std::printf("Each program: median (least–greatest) over the rounds. The ratio: median of the\n"
                "per-round ratios veltrano / floor (least–greatest) [an interval holding that\n"
                "median with at least 95%% confidence, by order statistics; 6 rounds or more].\n"
                "Every figure is rounded to the power of ten below the width of that interval\n"
                "(of the range, with fewer than 6 rounds).\n\n");
    std::printf("| figure | veltrano | floor | veltrano / floor, per round |\n|---|---|---|---|\n");
    FigureRow("launch until the window is mapped (ms)", &Run::mappedMs, veltrano, floor);
    FigureRow("launch until the exact picture is on screen (ms)", &Run::pictureMs, veltrano,
              floor);
    FigureRow("close request until exit (ms)", &Run::closeMs, veltrano, floor);
    FigureRow("peak resident memory of the program's process (MiB)", &Run::peakMib, veltrano,
              floor);
    FigureRow("CPU while the picture stands, 3 s (% of a core)", &Run::idleCpu, veltrano, floor);
    FigureRow("processes counted in that CPU", &Run::idleProcesses, veltrano, floor, false);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool named = argc > 1 && std::atoi(argv[1]) <= 0;
    const std::string name = named ? argv[1] : "X11";
    const int rounds = argc > (named ? 2 : 1) ? std::max(1, std::atoi(argv[named ? 2 : 1])) : 7;
    std::string names;
    const Row* row = RowNamed(name, Rows(), names);
    if (row == nullptr) {
        std::fprintf(stderr, "usage: veltrano_bench [%s] [rounds]\n", names.c_str());
        return 2;
    }
    const std::unique_ptr<Desktop> desktop = Desktop::Start(*row);
    if (!desktop->Error().empty()) {
        std::fprintf(stderr, "%s\n", desktop->Error().c_str());
        return 2;
    }
    return Compare(*desktop, "On a desktop of the benchmark's own: " + Describe(*row), rounds);
}
