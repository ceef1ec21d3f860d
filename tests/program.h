#pragma once

// Child processes for the tests, one way: a function run in a forked child, or a program
// started with its arguments and environment (through a launcher, as another user); either way
// its standard output captured, and its ending, within a time limit, with what it wrote. Free of
// any display library: the unit tests use it too.

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// How a program is started: by itself, or through a launcher that runs it (valgrind, wine).
struct Launcher {
    std::vector<std::string> words;       // the launcher and its options, before the program
    std::vector<std::string> environment; // what the launcher needs, as Launch takes it below
    double timeoutScale = 1;              // how many times longer a program takes under it
    // A folder whose libraries the program loads before the system's (LD_LIBRARY_PATH): another
    // SDL, say. Empty: the system's.
    std::string libraries;
};

// A child process, started with its standard output on a pipe.
struct Program {
    pid_t pid = -1;
    int output = -1;
    double timeoutScale = 1; // its launcher's: every wait for the program takes it into account
};

struct Ending {
    bool exited = false; // false: ended by a signal, or still running at the deadline and killed
    int status = -1;
    int signal = 0; // the signal that ended it before the deadline, if one did
    std::string output;
    double seconds = 0;  // from the call to the exit
    long peakRssKib = 0; // the process's largest resident set
};

// An ending that a test expects: an exit with `status`, and exactly `output` on standard output.
// EXPECT_EQ(ending, Exit(1, "...")) prints both in full on a mismatch, the signal included.
struct Exit {
    Exit(int status, std::string output) : status(status), output(std::move(output)) {}
    int status;
    std::string output;
};
bool operator==(const Ending& ending, const Exit& exit);
void PrintTo(const Ending& ending, std::ostream* out);
void PrintTo(const Exit& exit, std::ostream* out);

// A user to run the program as, in place of the caller's own (which takes root).
struct Account {
    uid_t uid;
    gid_t gid;
};

// In a forked child: takes on the account's user and group, and no others. False if it cannot.
bool BecomeAccount(const Account& as);

// Forks a child that runs `body` with its standard output on the returned Program's pipe; its
// standard input and error are the caller's. `body` must end the child: an exec, or _exit.
Program Fork(const std::function<void()>& body, double timeoutScale = 1);

// Runs `body` in a forked child, as `as` when given (status 126 if it cannot become that user),
// and waits at most `timeoutSeconds` for its ending. When `body` returns, the child writes
// "returned\n" and exits with status 0 (kReturned), so that a caller can tell that it came back.
Ending RunInChild(const std::function<void()>& body, const Account* as = nullptr,
                  double timeoutSeconds = 30);
inline const Exit kReturned(0, "returned\n");

// Starts `program` with `args`, through `launcher`, as `as` when given. `environment` holds
// changes to the program's environment, made after the launcher's (its libraries first):
// "NAME=value" sets a variable, a bare "NAME" removes it. It gets no D-Bus session bus:
// DBUS_SESSION_BUS_ADDRESS is "disabled:", which fails at once. It inherits only standard input,
// output and error. `beforeExec`, when given, runs in the child last, just before the exec: to
// point a descriptor elsewhere, to hand one on (clear its close-on-exec flag), or to set a limit.
Program Launch(const std::string& program, const std::vector<std::string>& args = {},
               const std::vector<std::string>& environment = {}, const Launcher& launcher = {},
               const Account* as = nullptr, const std::function<void()>& beforeExec = {});
// In a forked child: becomes the program `words` names (found on PATH), or exits with 127.
[[noreturn]] void Exec(std::vector<std::string> words);
// In a forked child: standard output becomes a new file that may not grow (RLIMIT_FSIZE 0), so
// that a write to it fails with EFBIG and raises SIGXFSZ. The file has no path. Exits with 126
// when it cannot.
void OutputToAFileAtItsSizeLimit();
// Waits `timeoutSeconds` times the program's timeout scale for it to end, then kills it. Reads
// its output meanwhile, so that a program that writes more than a pipe holds is not stalled.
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
// Ends `program` (a server) with `signal`, waits at most 5 s for it, then kills at once the
// processes it had started: its helpers may outlive it.
void EndWithWhatItStarted(Program& program, int signal);
// Whether the child `pid` has ended. It stays unreaped, so that its pid stays ours until
// WaitForExit takes it.
bool HasEnded(pid_t pid);
// Runs `words` (the first one found on PATH) with `input` on its standard input, no shell
// between, for at most a minute. Returns what it printed on standard output, or "" when it did
// not exit with 0. Its standard error goes where the caller's goes, or nowhere with `quiet`.
std::string Capture(const std::vector<std::string>& words, const std::string& input = "",
                    bool quiet = false);

// The last `count` lines of the file at `path`, for a message: the end of a server's log.
std::string LastLines(const std::string& path, std::size_t count = 10);

double SecondsSince(std::chrono::steady_clock::time_point start);
void Pause(int milliseconds);
