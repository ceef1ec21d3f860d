#include "cpu.h"

#include "program.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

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
// with a wine prefix, every process of that prefix (wineserver, services.exe, explorer.exe
// and the rest), which wine starts detached from the program, with the prefix in their
// environment. Other prefixes' processes, another run's, do not count; nor does the caller.
class PlatformProcesses {
public:
    explicit PlatformProcesses(const std::string& winePrefix)
        : wine_(winePrefix.empty() ? "" : "WINEPREFIX=" + winePrefix)
    {
    }

    std::set<pid_t> Of(pid_t program)
    {
        const std::map<pid_t, ProcessStat> processes = Processes();
        std::set<pid_t> found{program};
        for (const auto& [pid, stat] : processes) {
            if (wine_.empty() || pid == getpid()) {
                continue;
            }
            // Reading every process's environment at each look would load the machine.
            const std::string key = std::to_string(pid) + "@" + std::to_string(stat.start);
            const auto known = inPrefix_.try_emplace(key, false);
            if (known.second) {
                known.first->second = HasEnvironmentEntry(pid, wine_);
            }
            if (known.first->second) {
                found.insert(pid);
            }
        }
        return WithDescendants(found, processes);
    }

private:
    std::string wine_;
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

} // namespace

// It looks every 100 ms, thread by thread: wine's processes and threads come and go (a
// winedevice.exe ends, say), and one that ends meanwhile counts up to its last look; one that
// starts meanwhile spent all of its CPU time meanwhile.
double CpuPercent(pid_t program, double seconds, const std::string& winePrefix, double* processes)
{
    PlatformProcesses platform(winePrefix);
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
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double used =
        std::accumulate(seen.begin(), seen.end(), 0.0, [](double sum, const auto& entry) {
            return sum + entry.second.second - entry.second.first;
        });
    if (processes != nullptr) {
        *processes = double(counted.size());
    }
    return 100.0 * used / 1e9 / SecondsSince(start);
}
