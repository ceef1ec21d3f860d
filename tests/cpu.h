#pragma once

// How much CPU a program takes while it should be asleep: its own and that of the processes its
// platform adds for it.

#include <string>
#include <sys/types.h>

// Percentage of one core that the program, every process it started and, with `winePrefix`,
// every process of that wine prefix (wineserver, explorer.exe and the rest, which wine starts
// detached from the program) used together over the next `seconds`; in `processes`, how many
// there were. NaN when the program's own CPU time could not be read: no measure is not 0.
double CpuPercent(pid_t program, double seconds, const std::string& winePrefix = "",
                  double* processes = nullptr);
