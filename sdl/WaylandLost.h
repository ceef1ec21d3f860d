#pragma once

#include <SDL.h>

struct wl_display;

namespace wayland {

// Whether the connection `display` has failed; if so, SDL's error text names the compositor and
// the system's reason. The one place that words a lost compositor.
bool ConnectionLost(wl_display* display);

// Whether `window`'s connection to the Wayland compositor has failed; if so, SDL's error text
// names the compositor and the system's reason. False for a working connection and for windows
// on other displays.
bool Lost(SDL_Window* window);

} // namespace wayland
