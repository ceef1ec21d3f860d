#pragma once

// Runs the real program as a child process and watches it: its exit and its output.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// How a program is started: by itself, or through a launcher that runs it (valgrind, wine).
struct Launcher {
    std::vector<std::string> words;       // the launcher and its options, before the program
    std::vector<std::string> environment; // what the launcher needs, as Launch takes it below
    double timeoutScale = 1;              // how many times longer a program takes under it
};

// The program, started with its standard output on a pipe.
struct Program {
    pid_t pid = -1;
    int output = -1;
    double timeoutScale = 1; // its launcher's: every wait for the program takes it into account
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

// Starts `program` with `args`, through `launcher`, as `as` when given. `environment` holds
// changes to the program's environment, made after the launcher's: "NAME=value" sets a variable,
// a bare "NAME" removes it. It gets no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is
// "disabled:", which fails at once.
Program Launch(const std::string& program, const std::vector<std::string>& args = {},
               const std::vector<std::string>& environment = {}, const Launcher& launcher = {},
               const Account* as = nullptr);
// In a forked child: becomes the program `words` names (found on PATH), or exits with 127.
[[noreturn]] void Exec(std::vector<std::string> words);
// Waits `timeoutSeconds` times the program's timeout scale for it to end, then kills it.
Ending WaitForExit(Program& program, double timeoutSeconds);
// A process as /proc/PID/stat shows it: its parent, and its start time, which tells a reused pid.
struct ProcessStat {
    pid_t parent = 0;
    unsigned long long start = 0;
};
// Every process of the machine, now.
std::map<pid_t, ProcessStat> Processes();
// `roots`, the processes that they started, those that those started, and so on, in `processes`.
std::set<pid_t> WithDescendants(std::set<pid_t> roots,
                                const std::map<pid_t, ProcessStat>& processes);
// The processes that `pid` started, and those that they started, as they stand now.
std::set<pid_t> Descendants(pid_t pid);
// Whether the child `pid` has ended. It stays unreaped, so that its pid stays ours until
// WaitForExit takes it.
bool HasEnded(pid_t pid);
// Runs `words` (the first one found on PATH) with `input` on its standard input, no shell
// between. Returns what it printed on standard output, or "" when it did not exit with 0.
// Its standard error goes where the caller's goes, or nowhere with `quiet`.
std::string Capture(const std::vector<std::string>& words, const std::string& input = "",
                    bool quiet = false);

double SecondsSince(std::chrono::steady_clock::time_point start);
void Pause(int milliseconds);
