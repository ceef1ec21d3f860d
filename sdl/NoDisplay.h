#pragma once

#include <SDL.h>

#include <string>

namespace no_display {

// What the platform can tell about a display that SDL could not reach; null where it cannot.
struct Probes {
    // "N free of ulimit -n M" when too few file descriptors are free to reach a display, else "".
    std::string (*descriptorShortage)() = nullptr;
    // Whether the X server that `display` names takes connections but turned this one away.
    bool (*refusesUnauthorised)(const char* display) = nullptr;
};

// With no display to reach, SDL quietly falls back to a video driver that draws into memory, and
// the program would wait for ever for a close that nobody can give. Such a driver is only right
// when the user named it in SDL_VIDEODRIVER. After a successful SDL_Init: false, with SDL's error
// text saying why (no display named, which one could not be reached, and what `probes` found),
// when SDL fell back.
bool ShowsWindows(Uint32 flags, const Probes& probes);

} // namespace no_display
