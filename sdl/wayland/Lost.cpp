// How the program tells that its connection to the compositor has failed, and the one wording of
// it, for the watch, the wait and SDL's quit event alike.

#include "Wayland.h"

#include "Displays.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

wl_display* wayland::DisplayOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND) {
        return nullptr;
    }
    return info.info.wl.display;
}

bool wayland::ConnectionLost(wl_display* display)
{
    const int error = wl_display_get_error(display);
    if (error == 0) {
        return false;
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    SDL_SetError("Lost the connection to the Wayland compositor %s: %s",
                 displays::Quoted(name != nullptr ? name : "wayland-0").c_str(),
                 std::strerror(error));
    return true;
}

bool wayland::Lost(SDL_Window* window)
{
    wl_display* display = DisplayOf(window);
    return display != nullptr && ConnectionLost(display);
}
