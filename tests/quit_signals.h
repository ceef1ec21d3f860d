#pragma once

// Quit signals at random moments: the program must end with status 0 within a second whenever
// SIGINT or SIGTERM comes, start-up included.

#include "program.h"

#include <functional>
#include <set>
#include <string>

// Whether SIGINT and SIGTERM no longer have their default action in `pid`: /proc/PID/status
// shows each caught (SigCgt) from some moment in `main` on. Before that the loader runs, and a
// signal there ends any program.
bool QuitSignalsTaken(pid_t pid);

// `rounds` times, SIGTERM and SIGINT in turn: starts the program into `program` with `launch`,
// waits until it has taken the quit signals, sends the signal a random 0 to 300 ms later, and
// expects the program to end with status 0 and no output within a second of its own: the time
// that it, the processes of its display server (`servers`) and the test itself spent waiting for
// a CPU is not counted. "" when every round did; else what went wrong, with the seed to run the
// same moments again.
std::string QuitAtRandomMoments(Program& program, const std::function<Program()>& launch,
                                const std::function<std::set<pid_t>()>& servers, int rounds);

// Sends `signal` to the program and expects it to end with status 0 and no output within a second
// of its own: the time that it, the processes `servers` and the test spent waiting for a CPU is
// not counted. "" when it did; else what happened.
std::string QuitWithinASecond(Program& program, int signal, std::set<pid_t> servers);

// Bit `signal` of a signal mask line ("SigIgn:", say) of /proc/PID/status.
bool StatusHasSignal(pid_t pid, const std::string& line, int signal);
