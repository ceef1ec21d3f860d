#pragma once

// Quit signals at random moments: the program must end with status 0 within a second whenever
// SIGINT or SIGTERM comes, start-up included.

#include "program.h"

#include <random>
#include <string>

// Whether SIGINT and SIGTERM no longer have their default action in `pid`: /proc/PID/status
// shows each caught (SigCgt) or blocked (SigBlk) from some moment in `main` on. Before that the
// loader runs, and a signal there ends any program.
bool QuitSignalsTaken(pid_t pid);

// Waits until the started `program` has taken the quit signals, then sends `signal` a random
// 0 to 300 ms later, and waits at most a second for the end. What `report` says is how long it
// waited and why it gave up, if it did.
Ending QuitAtRandomMoment(Program& program, int signal, std::mt19937& random, std::string& report);

// Bit `signal` of a signal mask line ("SigIgn:", say) of /proc/PID/status.
bool StatusHasSignal(pid_t pid, const std::string& line, int signal);
