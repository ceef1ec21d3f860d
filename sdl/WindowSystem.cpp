/*
 * Fetches a window's native handles, stamping first the version that SDL_GetWindowWMInfo checks.
 */
#include "WindowSystem.h"

bool WindowInfo(SDL_Window* window, SDL_SYSWM_TYPE subsystem, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
           info.subsystem == subsystem;
}
