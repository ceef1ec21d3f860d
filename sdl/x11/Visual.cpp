#include "X11.h"

#include "Displays.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace {

using displays::Quoted;

constexpr int kLeastDepth = 15;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether SDL may take X at all, and whether X alone: with WAYLAND_DISPLAY set it may take
// Wayland first (SDL3 does), and a list in SDL_VIDEODRIVER may name others or leave x11 out.
// SDL matches driver names without regard to case.
struct Choice {
    bool x11;
    bool x11Alone;
};

Choice SdlsChoice()
{
    const char* drivers = std::getenv("SDL_VIDEODRIVER");
    if (drivers != nullptr && *drivers != '\0') {
        const bool x11 = strcasestr(drivers, "x11") != nullptr;
        return {x11, x11 && std::strchr(drivers, ',') == nullptr};
    }
    return {true, !IsSet("WAYLAND_DISPLAY")};
}

} // namespace

bool x11::ChooseVisual()
{
    const Choice choice = SdlsChoice();
    if (!IsSet("DISPLAY") || !choice.x11) {
        return true;
    }
    // A display that cannot be reached is SDL's to fail on, and NoDisplay's to name.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return true;
    }
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    XVisualInfo visual;
    const bool trueColour = XMatchVisualInfo(display, screen, depth, TrueColor, &visual) != 0;
    XCloseDisplay(display);

    // SDL takes the screen's own depth, and fails below 15 (Xvfb's depth 8 has TrueColor and
    // DirectColor visuals of 3, 3 and 2 bits besides its indexed ones): SDL2 2.26 when it makes
    // the renderer, whichever is named; SDL3 3.2.10 in X11_VideoInit ("Palettized video modes are
    // no longer supported"), whose clean-up then crashes in X11_FreeCursor(NULL). A visual the
    // user named may still be one that SDL draws in, and another display may still be taken.
    if (depth < kLeastDepth && choice.x11Alone && !IsSet("SDL_VIDEO_X11_VISUALID")) {
        SDL_SetError("Cannot show the window on DISPLAY=%s: its screen has depth %d, and SDL "
                     "needs %d or more",
                     Quoted(std::getenv("DISPLAY")).c_str(), depth, kLeastDepth);
        return false;
    }
    // SDL2 reads this one from the environment only; SDL3 as a hint, whose value the
    // environment's overrides. Either way a value the user set stays.
    if (trueColour) {
        setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", /*overwrite=*/0);
    }
    return true;
}
