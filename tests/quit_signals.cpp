#include "quit_signals.h"

#include <csignal>
#include <fstream>

bool StatusHasSignal(pid_t pid, const std::string& line, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string key, value; status >> key >> value;) {
        if (key == line) {
            return (std::stoull(value, nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

bool QuitSignalsTaken(pid_t pid)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        if (!StatusHasSignal(pid, "SigCgt:", signal) && !StatusHasSignal(pid, "SigBlk:", signal)) {
            return false;
        }
    }
    return true;
}

Ending QuitAtRandomMoment(Program& program, int signal, std::mt19937& random, std::string& report)
{
    const auto start = std::chrono::steady_clock::now();
    while (!QuitSignalsTaken(program.pid)) {
        if (HasEnded(program.pid) || SecondsSince(start) > Scaled(10)) {
            report = "the program never took the quit signals";
            return WaitForExit(program, 0);
        }
        Pause(1);
    }
    const int delay = std::uniform_int_distribution<int>(0, 300)(random);
    report = "signal sent " + std::to_string(delay) + " ms after the program took the signals";
    Pause(delay);
    kill(program.pid, signal);
    return WaitForExit(program, 1);
}
