#include "quit_signals.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

bool StatusHasSignal(pid_t pid, const std::string& line, int signal)
{
    // Line by line: some lines hold several values (NSpid has one for each nested PID
    // namespace, Groups may have none), so the words do not come in pairs.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string text; std::getline(status, text);) {
        if (text.compare(0, line.size(), line) == 0) {
            return (std::stoull(text.substr(line.size()), nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

bool QuitSignalsTaken(pid_t pid)
{
    // Caught, not merely blocked: a library may block every signal for a moment while it starts
    // a thread, before the program has its handler.
    for (const int signal : {SIGINT, SIGTERM}) {
        if (!StatusHasSignal(pid, "SigCgt:", signal)) {
            return false;
        }
    }
    return true;
}

namespace {

// How long, since the first look, some processes were held up by others on a loaded machine:
// for each span between two looks, the longest that one of their threads waited for a CPU while
// it could run (the second figure of /proc/PID/task/TID/schedstat), never more than the span.
// The longest, not the sum: threads that wait side by side lose that time only once, and a
// sum would excuse a program that sleeps while a dozen of its threads queue.
class CpuWaits {
public:
    explicit CpuWaits(std::set<pid_t> pids) : pids_(std::move(pids)) { Look(); }

    void Look()
    {
        const auto now = std::chrono::steady_clock::now();
        double longest = 0; // ns
        for (const pid_t pid : pids_) {
            const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
            DIR* dir = opendir(tasks.c_str());
            for (const dirent* entry = dir ? readdir(dir) : nullptr; entry != nullptr;
                 entry = readdir(dir)) {
                std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
                double onCpu = 0;
                double waited = 0;
                if (entry->d_name[0] != '.' && schedstat >> onCpu >> waited) {
                    // A thread that starts between two looks waited all its wait in that span.
                    double& before =
                        waited_.try_emplace(std::atoi(entry->d_name), looked_ ? 0 : waited)
                            .first->second;
                    longest = std::max(longest, waited - before);
                    before = waited;
                }
            }
            if (dir != nullptr) {
                closedir(dir);
            }
        }
        if (looked_) {
            seconds_ += std::min(longest / 1e9, std::chrono::duration<double>(now - last_).count());
        }
        looked_ = true;
        last_ = now;
    }

    double Seconds() const { return seconds_; }

private:
    std::set<pid_t> pids_;
    std::map<pid_t, double> waited_; // each thread's wait at the last look, in ns
    bool looked_ = false;
    std::chrono::steady_clock::time_point last_;
    double seconds_ = 0;
};

} // namespace

std::string QuitAtRandomMoments(Program& program, const std::function<Program()>& launch,
                                const std::function<std::set<pid_t>()>& servers, int rounds)
{
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        const int signal = round % 2 == 0 ? SIGTERM : SIGINT;
        program = launch();
        const auto start = std::chrono::steady_clock::now();
        while (!QuitSignalsTaken(program.pid)) {
            if (HasEnded(program.pid) || SecondsSince(start) > 10 * program.timeoutScale) {
                WaitForExit(program, 0);
                return "the program never took the quit signals (seed " + std::to_string(seed) +
                       ")";
            }
            Pause(1);
        }
        const int delay = std::uniform_int_distribution<int>(0, 300)(random);
        Pause(delay);
        const std::string ended = QuitWithinASecond(program, signal, servers());
        if (!ended.empty()) {
            return std::string(strsignal(signal)) + " " + std::to_string(delay) +
                   " ms after the program took the signals (seed " + std::to_string(seed) +
                   ", round " + std::to_string(round) + "): " + ended;
        }
    }
    return "";
}

std::string QuitWithinASecond(Program& program, int signal, std::set<pid_t> servers)
{
    servers.insert(program.pid);
    // And this test's own: it sees the end only once it runs again, which on a loaded machine
    // may be a tenth of a second and more after the program has gone.
    servers.insert(getpid());
    CpuWaits waits(servers);
    const auto sent = std::chrono::steady_clock::now();
    kill(program.pid, signal);
    // A second of the program's own: the time that it, or the server it waits for, spent
    // waiting for a CPU is the machine's. Its zombie's statistics still count.
    double after = 0;
    double own = 0;
    for (bool ended = false; !ended && own <= 1 && after < 30;) {
        ended = HasEnded(program.pid);
        waits.Look();
        after = SecondsSince(sent);
        own = after - waits.Seconds();
        Pause(ended ? 0 : 2);
    }
    const Ending ending = WaitForExit(program, 0);
    if (ending.exited && ending.status == 0 && ending.output.empty() && own <= 1) {
        return "";
    }
    return (ending.exited
                ? "status " + std::to_string(ending.status) + ", output \"" + ending.output + "\""
            : ending.signal != 0 ? "ended by signal " + std::to_string(ending.signal)
                                 : "still running a second later") +
           " (" + std::to_string(after) + " s after the signal, of which " +
           std::to_string(after - own) + " s waiting for a CPU)";
}
