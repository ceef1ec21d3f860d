#include "Posix.h"

#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Enough for SDL to connect to an X server and make its renderer, with a margin.
constexpr int kNeeded = 8;

} // namespace

std::string posix::DescriptorShortage()
{
    int taken[kNeeded];
    int opened = 0;
    while (opened < kNeeded && (taken[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
        ++opened;
    }
    for (int i = 0; i < opened; ++i) {
        close(taken[i]);
    }
    rlimit limit{};
    if (opened == kNeeded || getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return "";
    }
    return std::to_string(opened) + " free of ulimit -n " + std::to_string(limit.rlim_cur);
}
