// Runs veltrano and the floor program in rounds on one desktop, and prints for both the least,
// median and greatest of each figure, and the per-round ratio veltrano / floor with its spread.
//
//   veltrano_bench [--wayland | --xwayland] [rounds]     (default 7)
//
// Without a flag it uses the X server in DISPLAY, which must have a window manager; with one,
// a headless sway of its own, natively or through its Xwayland. VELTRANO_PROGRAM and
// VELTRANO_FLOOR_PROGRAM name other builds of the two (the Windows ones, with
// VELTRANO_LAUNCHER=wine); then every process of the wine prefix in WINEPREFIX counts as idle.

#include "wayland_harness.h"
#include "x_harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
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

bool HasEnvironmentEntry(pid_t pid, const std::string& entry)
{
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string item; std::getline(environ, item, '\0');) {
        if (item == entry) {
            return true;
        }
    }
    return false;
}

// The processes whose CPU counts as the program's: itself and every process it started and,
// with WINEPREFIX set, every process of that wine prefix (wineserver, services.exe, explorer.exe
// and the rest), which wine starts detached from the program, with the prefix in their
// environment. Other prefixes' processes, another run's, do not count; nor does the benchmark.
class PlatformProcesses {
public:
    std::set<pid_t> Of(pid_t program)
    {
        std::map<pid_t, pid_t> parents;
        std::set<pid_t> found{program};
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* entry = readdir(proc)) {
                const pid_t pid = std::atoi(entry->d_name);
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string text;
                if (pid <= 0 || !std::getline(stat, text)) {
                    continue;
                }
                // The name, in brackets, may hold spaces and brackets; the parent follows the
                // state, and the start time, which tells a reused pid, is 19 fields later.
                std::istringstream rest(text.substr(text.rfind(')') + 1));
                std::vector<std::string> fields;
                for (std::string field; rest >> field;) {
                    fields.push_back(field);
                }
                if (fields.size() < 20) {
                    continue;
                }
                parents[pid] = std::atoi(fields[1].c_str());
                if (!wine_.empty() && pid != getpid()) {
                    // Reading every process's environment at each look would load the machine.
                    const std::string key = std::to_string(pid) + "@" + fields[19];
                    const auto known = inPrefix_.try_emplace(key, false);
                    if (known.second) {
                        known.first->second = HasEnvironmentEntry(pid, wine_);
                    }
                    if (known.first->second) {
                        found.insert(pid);
                    }
                }
            }
            closedir(proc);
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [pid, parent] : parents) {
                grew = found.count(parent) != 0 && found.insert(pid).second ? true : grew;
            }
        }
        return found;
    }

private:
    const char* prefix_ = std::getenv("WINEPREFIX");
    std::string wine_ =
        prefix_ != nullptr && *prefix_ != '\0' ? std::string("WINEPREFIX=") + prefix_ : "";
    std::map<std::string, bool> inPrefix_;
};

// Each thread's CPU time so far, in nanoseconds, from the scheduler's own count, which is finer
// than the 10 ms ticks of /proc/PID/stat.
std::map<pid_t, double> ThreadsCpuNanoseconds(pid_t pid)
{
    std::map<pid_t, double> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            double onCpu = 0;
            if (entry->d_name[0] != '.' && schedstat >> onCpu) {
                threads[std::atoi(entry->d_name)] = onCpu;
            }
        }
        closedir(dir);
    }
    return threads;
}

// Percentage of one core that those processes used together over `seconds`, and how many there
// were; NaN when the program's own CPU time could not be read. It looks every 100 ms, thread by
// thread: wine's processes and threads come and go (a winedevice.exe ends, say), and one that
// ends meanwhile counts up to its last look; one that starts meanwhile spent all of its CPU
// time meanwhile.
double IdleCpuPercent(pid_t program, double seconds, double& processes)
{
    PlatformProcesses platform;
    std::map<pid_t, std::pair<double, double>> seen; // each thread's first and last look
    std::set<pid_t> counted;
    bool programSeen = false;
    const auto start = Clock::now();
    for (bool first = true;; first = false) {
        programSeen = false;
        for (pid_t pid : platform.Of(program)) {
            const std::map<pid_t, double> threads = ThreadsCpuNanoseconds(pid);
            for (const auto& [tid, now] : threads) {
                seen.try_emplace(tid, first ? now : 0.0, now).first->second.second = now;
            }
            if (!threads.empty()) {
                counted.insert(pid);
                programSeen = programSeen || pid == program;
            }
        }
        if (!programSeen || SecondsSince(start) >= seconds) {
            break;
        }
        Pause(100);
    }
    if (!programSeen) {
        return kNaN;
    }
    const double used =
        std::accumulate(seen.begin(), seen.end(), 0.0, [](double sum, const auto& entry) {
            return sum + entry.second.second - entry.second.first;
        });
    processes = double(counted.size());
    return 100.0 * used / 1e9 / SecondsSince(start);
}

// The same user's steps on each desktop, through that desktop's harness.
struct OnX {
    XSession x;
    Window window = 0;

    Program Start(const std::string& program) { return Launch(program); }
    bool Mapped(pid_t pid) { return x.FindWindowOf(pid, 15) != 0; }
    bool ShowsPicture(pid_t pid, std::string& report)
    {
        window = x.WaitForPictureOf(pid, "bench", report);
        return window != 0;
    }
    void Close() { x.Close(window); }
};

struct OnSway {
    explicit OnSway(bool xwayland) : sway(xwayland), driver(xwayland ? "x11" : "wayland") {}

    SwaySession sway;
    std::string driver;

    Program Start(const std::string& program) { return sway.Launch(program, driver); }
    bool Mapped(pid_t pid) { return sway.FindWindowOf(pid, 15).id != 0; }
    bool ShowsPicture(pid_t pid, std::string& report)
    {
        return sway.WaitForPictureOf(pid, "bench", report).id != 0;
    }
    void Close() { sway.Close(); }
};

// One run: launch, wait for the window, then for the exact picture, measure the idle, close.
template <typename Desktop>
bool Measure(Desktop& desktop, const std::string& program, std::vector<Run>& runs)
{
    Run run;
    const auto launched = Clock::now();
    Program process = desktop.Start(program);
    if (process.pid <= 0 || !desktop.Mapped(process.pid)) {
        std::fprintf(stderr, "%s: no window\n", program.c_str());
        if (process.pid > 0) {
            WaitForExit(process, 0);
        }
        return false;
    }
    run.mappedMs = MsSince(launched);
    std::string report;
    if (!desktop.ShowsPicture(process.pid, report)) {
        std::fprintf(stderr, "%s: wrong picture: %s\n", program.c_str(), report.c_str());
        WaitForExit(process, 0);
        return false;
    }
    run.pictureMs = MsSince(launched);
    run.idleCpu = IdleCpuPercent(process.pid, kIdleSeconds, run.idleProcesses);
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
    double below = 0; // P(fewer than k heads)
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

void Row(const char* figure, double Run::*field, const std::vector<Run>& veltrano,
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

template <typename Desktop>
int Compare(Desktop& desktop, const char* where, int rounds)
{
    const std::string veltranoProgram = ProgramPath("VELTRANO_PROGRAM", VELTRANO_EXE);
    const std::string floorProgram = ProgramPath("VELTRANO_FLOOR_PROGRAM", FLOOR_EXE);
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

    std::printf("%s, %d rounds; each round runs both programs, the first one in turn.\n", where,
                rounds);
    std::printf("Load average before: %s; after: %s.\n", loadBefore.c_str(), LoadAverage().c_str());
    std::printf("Each program: median (least–greatest) over the rounds. The ratio: median of the\n"
                "per-round ratios veltrano / floor (least–greatest) [an interval holding that\n"
                "median with at least 95%% confidence, by order statistics; 6 rounds or more].\n"
                "Every figure is rounded to the power of ten below the width of that interval\n"
                "(of the range, with fewer than 6 rounds).\n\n");
    std::printf("| figure | veltrano | floor | veltrano / floor, per round |\n|---|---|---|---|\n");
    Row("launch until the window is mapped (ms)", &Run::mappedMs, veltrano, floor);
    Row("launch until the exact picture is on screen (ms)", &Run::pictureMs, veltrano, floor);
    Row("close request until exit (ms)", &Run::closeMs, veltrano, floor);
    Row("peak resident memory of the program's process (MiB)", &Run::peakMib, veltrano, floor);
    Row("CPU while the picture stands, 3 s (% of a core)", &Run::idleCpu, veltrano, floor);
    Row("processes counted in that CPU", &Run::idleProcesses, veltrano, floor, false);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
    if (!mode.empty() && mode != "--wayland" && mode != "--xwayland") {
        std::fprintf(stderr, "usage: veltrano_bench [--wayland | --xwayland] [rounds]\n");
        return 2;
    }
    const int argument = mode.empty() ? 1 : 2;
    const int rounds = argc > argument ? std::max(1, std::atoi(argv[argument])) : 7;
    if (!mode.empty()) {
        OnSway desktop(mode == "--xwayland");
        if (!desktop.sway.error().empty()) {
            std::fprintf(stderr, "%s\n", desktop.sway.error().c_str());
            return 2;
        }
        return Compare(desktop,
                       mode == "--xwayland" ? "Xwayland, on a headless sway of the benchmark's own"
                                            : "Wayland, on a headless sway of the benchmark's own",
                       rounds);
    }
    OnX desktop;
    if (desktop.x.display() == nullptr || !desktop.x.HasWindowManager()) {
        std::fprintf(stderr, "needs an X server with a window manager: run it through bench.sh\n");
        return 2;
    }
    const char* launcher = std::getenv("VELTRANO_LAUNCHER");
    return Compare(desktop,
                   launcher != nullptr && *launcher != '\0'
                       ? "X11 under openbox, each program run by VELTRANO_LAUNCHER"
                       : "X11 under openbox",
                   rounds);
}
