#include "quit_signals.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>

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

std::string QuitAtRandomMoments(Program& program, const std::function<Program()>& launch,
                                int rounds)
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
                return "the program never took the quit signals (seed " + std::to_string(seed) + ")";
            }
            Pause(1);
        }
        const int delay = std::uniform_int_distribution<int>(0, 300)(random);
        Pause(delay);
        kill(program.pid, signal);
        const Ending ending = WaitForExit(program, 1);
        if (!ending.exited || ending.status != 0 || !ending.output.empty()) {
            return std::string(strsignal(signal)) + " " + std::to_string(delay) +
                   " ms after the program took the signals (seed " + std::to_string(seed) +
                   ", round " + std::to_string(round) + "): " +
                   (ending.exited ? "status " + std::to_string(ending.status) + ", output \"" +
                                        ending.output + "\""
                                  : ending.signal != 0 ? "ended by signal " + std::to_string(ending.signal)
                                                       : "still running a second later");
        }
    }
    return "";
}
