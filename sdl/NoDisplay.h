#pragma once

#include <SDL.h>

#include <string>

// No display to show the window on, on every platform: SDL, given none it can reach, falls back
// to a driver that shows nothing (SDL2) or fails with a text that names no cause (SDL3); here the
// line names the display tried and why it was missed. A display that is reached and then hangs
// or breaks as the program starts is the start-up probe's (StartProbe.h).
namespace no_display {

// What the platform can tell about a display that SDL could not reach; null where it cannot.
struct Probes {
    // "N free of ulimit -n M" when too few file descriptors are free to reach a display, else "".
    std::string (*descriptorShortage)() = nullptr;
    // Whether the X server that `display` names takes connections but turned this one away.
    bool (*refusesUnauthorised)(const char* display) = nullptr;
    // "screen S, which ..." when `display` names a screen that its X server lacks, else "".
    std::string (*missingScreen)(const char* display) = nullptr;
};

// With no display to reach, SDL quietly falls back to a video driver that draws into memory, and
// the program would wait for ever for a close that nobody can give. Such a driver is only right
// when the user named it in SDL_VIDEODRIVER. After a successful SDL_Init: false, with SDL's error
// text saying why (no display named, which one could not be reached, and what `probes` found),
// when SDL fell back. SDL builds that driver and falls back to it from 2.26.0 on (SDL pull
// request 6233; seen on 2.26.5 and 2.32.x); it can go once classic SDL2 is no longer supported.
bool ShowsWindows(Uint32 flags, const Probes& probes);

// SDL3, and SDL2 on it (sdl2-compat), has no such fallback (since 3.2.0, SDL pull request 10202):
// with no display to reach, SDL_Init fails with SDL's "No available video device", which does
// not say what to fix (seen on SDL3 3.2.10 and 3.4.18). After a failed
// SDL_Init: SDL's error text becomes the line that the fallback gives (what was tried, what
// `probes` found), with SDL's text in place of the fallback, when that is why it failed and the
// user named no video driver. Any other failure keeps SDL's text.
void NameTheMissingDisplay(Uint32 flags, const Probes& probes);

} // namespace no_display
