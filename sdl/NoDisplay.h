#pragma once

#include <SDL.h>

namespace no_display {

// With no display to reach, SDL quietly falls back to a video driver that draws into memory, and
// the program would wait for ever for a close that nobody can give. Such a driver is only right
// when the user named it in SDL_VIDEODRIVER. After a successful SDL_Init: false, with SDL's error
// text saying why (no display named, or which one could not be reached), when SDL fell back.
// `refusesUnauthorised`, where the platform has X servers, tells an X server that turned the
// program away from one that is not there; null elsewhere.
bool ShowsWindows(Uint32 flags, bool (*refusesUnauthorised)(const char* display));

} // namespace no_display
