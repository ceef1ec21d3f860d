#pragma once

// Runs the real program as a child process and watches it: its exit, its output, its CPU.
// Every timeout below is multiplied by VELTRANO_TIMEOUT_SCALE when that is set.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// The program, started with its standard output on a pipe.
struct Program {
    pid_t pid = -1;
    int output = -1;
};

struct Ending {
    bool exited = false; // false: still running at the deadline, and killed
    int status = -1;
    int signal = 0;      // the signal that ended it before the deadline, if one did
    std::string output;
    double seconds = 0;   // from the call to the exit
    long peakRssKib = 0;  // the process's largest resident set
};

// A user to run the program as, in place of the caller's own (which takes root).
struct Account {
    uid_t uid;
    gid_t gid;
};

// In a forked child: takes on the account's user and group, and no others. False if it cannot.
bool BecomeAccount(const Account& as);

// `built`, unless the environment variable `variable` names another program to run in its place
// (the Windows build, run under wine).
std::string ProgramPath(const char* variable, const std::string& built);

// Starts `program` with `args`. Without a display, DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER
// are taken out of its environment. When VELTRANO_LAUNCHER is set (say, to a valgrind command
// line, or wine), the program runs under it; the words are split at spaces. `environment` holds changes
// to the program's environment: "NAME=value" sets a variable, a bare "NAME" removes it. It gets
// no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is "disabled:", which fails at once.
Program Launch(const std::string& program, const std::vector<std::string>& args = {},
               bool withDisplay = true, const std::vector<std::string>& environment = {},
               const Account* as = nullptr);
// In a forked child: becomes the program `words` names (found on PATH), or exits with 127.
[[noreturn]] void Exec(std::vector<std::string> words);
Ending WaitForExit(Program& program, double timeoutSeconds);
// Whether the child `pid` has ended. It stays unreaped, so that its pid stays ours until
// WaitForExit takes it.
bool HasEnded(pid_t pid);
// Runs `words` (the first one found on PATH) with `input` on its standard input, no shell
// between. Returns what it printed on standard output, or "" when it did not exit with 0.
// Its standard error goes where the caller's goes, or nowhere with `quiet`.
std::string Capture(const std::vector<std::string>& words, const std::string& input = "",
                    bool quiet = false);
// Percentage of one core the process, all its threads together, used over the next `seconds`.
// NaN when the scheduler's statistics cannot be read, before or after: no measure is not 0.
double CpuPercent(pid_t pid, double seconds);

// `seconds` times VELTRANO_TIMEOUT_SCALE, for runs under a slow launcher.
double Scaled(double seconds);
double SecondsSince(std::chrono::steady_clock::time_point start);
void Pause(int milliseconds);
