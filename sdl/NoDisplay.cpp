#include "NoDisplay.h"

#include "Displays.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kNoVideoDevice = "No available video device";

bool ShowsNoWindow(const char* driver)
{
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// `sdl` says what SDL did without a display: fell back to a driver, or gave up.
void SetNoDisplayError(const std::string& sdl, const no_display::Probes& probes)
{
    const std::string x = displays::Shown("DISPLAY");
    const std::string wayland = displays::Shown("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        SDL_SetError("No display to show the window on (%s; set DISPLAY or WAYLAND_DISPLAY)",
                     sdl.c_str());
        return;
    }
    const std::string tried = x.empty() || wayland.empty() ? x + wayland : x + " nor " + wayland;
    // Out of file descriptors, Xlib cannot read its cookie either, and the server then refuses:
    // the shortage is the cause to name.
    const std::string shortage =
        probes.descriptorShortage != nullptr ? probes.descriptorShortage() : "";
    if (!shortage.empty()) {
        SDL_SetError("No display to show the window on: too few file descriptors free to reach %s "
                     "(%s) (%s)",
                     tried.c_str(), shortage.c_str(), sdl.c_str());
        return;
    }
    const std::string missing = !x.empty() && probes.missingScreen != nullptr
                                    ? probes.missingScreen(std::getenv("DISPLAY"))
                                    : "";
    if (!missing.empty()) {
        const std::string andWayland = wayland.empty() ? "" : ", and could not reach " + wayland;
        SDL_SetError("No display to show the window on: %s names %s%s (%s)", x.c_str(),
                     missing.c_str(), andWayland.c_str(), sdl.c_str());
        return;
    }
    // Reached, but it would not let the program in: saying "could not reach" would send the
    // user after the wrong fault.
    if (!x.empty() && probes.refusesUnauthorised != nullptr &&
        probes.refusesUnauthorised(std::getenv("DISPLAY"))) {
        const std::string andWayland = wayland.empty() ? "" : ", and could not reach " + wayland;
        SDL_SetError("No display to show the window on: %s refused the connection (not "
                     "authorised; see XAUTHORITY)%s (%s)",
                     x.c_str(), andWayland.c_str(), sdl.c_str());
        return;
    }
    SDL_SetError("No display to show the window on: could not reach %s (%s)", tried.c_str(),
                 sdl.c_str());
}

} // namespace

bool no_display::ShowsWindows(Uint32 flags, const Probes& probes)
{
    if ((flags & SDL_INIT_VIDEO) == 0) {
        return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && ShowsNoWindow(driver) &&
        !displays::IsNamed(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) {
        SetNoDisplayError("SDL fell back to its " + std::string(driver) + " video driver", probes);
        return false;
    }
    return true;
}

void no_display::NameTheMissingDisplay(Uint32 flags, const Probes& probes)
{
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // SDL's text when no video driver would start; with SDL3 that is every driver that shows
    // windows. A driver the user named fails with SDL's own text, as it does on SDL2.
    const std::string error = SDL_GetError();
    if ((flags & SDL_INIT_VIDEO) != 0 && (requested == nullptr || *requested == '\0') &&
        error == kNoVideoDevice) {
        SetNoDisplayError("SDL: " + error, probes);
    }
}
