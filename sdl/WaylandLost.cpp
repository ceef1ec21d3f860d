/*
 * Turns the error that libwayland keeps for a failed connection into SDL's error text, for a bare
 * connection or the one behind a window.
 */
#include "WaylandLost.h"

#include "Quoted.h"
#include "WindowSystem.h"

#include <wayland-client-core.h>

#include <cstdlib>
#include <cstring>

bool wayland::ConnectionLost(wl_display* display)
{
    const int error = wl_display_get_error(display);
    if (error == 0) {
        return false;
    }
    // With the variable unset, libwayland connects to "wayland-0", so the line names that.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    SDL_SetError("Lost the connection to the Wayland compositor %s: %s",
                 Quoted(name != nullptr ? name : "wayland-0").c_str(), std::strerror(error));
    return true;
}

bool wayland::Lost(SDL_Window* window)
{
    SDL_SysWMinfo info;
    return WindowInfo(window, SDL_SYSWM_WAYLAND, info) && ConnectionLost(info.info.wl.display);
}
