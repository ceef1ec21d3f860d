#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

// `window`'s own handles in the window system `subsystem` (its X display, its Wayland display):
// false when there is no window, or it is not one of that system's.
bool WindowInfo(SDL_Window* window, SDL_SYSWM_TYPE subsystem, SDL_SysWMinfo& info);
