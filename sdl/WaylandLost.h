#pragma once

#include <SDL.h>

namespace wayland {

// Whether `window`'s connection to the Wayland compositor has failed; if so, SDL's error text
// names the compositor and the system's reason. False for a working connection and for windows
// on other displays.
bool Lost(SDL_Window* window);

} // namespace wayland
