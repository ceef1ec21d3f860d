/*
 * Ignores signals process-wide, so writes fail with EPIPE or EFBIG.
 */
#include "FailedWrites.h"

#include <csignal>

void failed_writes::SurviveFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void failed_writes::SurviveFailedWrites()
{
    std::signal(SIGPIPE, SIG_IGN);
    // Repeated, so neither function needs the other.
    std::signal(SIGXFSZ, SIG_IGN);
}
