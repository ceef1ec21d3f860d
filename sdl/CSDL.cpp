#include "CSDL.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

CSDL sdl;

namespace {

// True when `driver` is one of the comma-separated names in `requested` (SDL_VIDEODRIVER).
// SDL matches those names without regard to case, and so does this.
bool IsNamed(const char* requested, std::string_view driver)
{
    if (requested == nullptr) {
        return false;
    }
    for (std::string_view rest(requested);;) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        if (name.size() == driver.size() &&
            SDL_strncasecmp(name.data(), driver.data(), driver.size()) == 0) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(comma + 1);
    }
}

bool ShowsNoWindow(const char* driver)
{
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// `NAME="value"` for a display variable that is set, with control characters shown as '?' so
// that the error stays one line; empty when it is unset or empty.
std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return "";
    }
    std::string text = std::string(name) + "=\"" + value + "\"";
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return text;
}

// Why SDL fell back to `driver`: the displays the user named could not be reached, or none
// was named.
void SetNoDisplayError(const char* driver)
{
    const std::string x = Setting("DISPLAY");
    const std::string wayland = Setting("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        SDL_SetError("No display to show the window on (SDL fell back to its %s video driver; "
                     "set DISPLAY or WAYLAND_DISPLAY)",
                     driver);
        return;
    }
    const std::string tried = x.empty() || wayland.empty() ? x + wayland : x + " nor " + wayland;
    SDL_SetError("No display to show the window on: could not reach %s (SDL fell back to its %s "
                 "video driver)",
                 tried.c_str(), driver);
}

#ifndef _WIN32
// SDL turns SIGINT and SIGTERM into a quit event, but nobody takes events before the wait for
// the close, and SDL_CreateWindow can block for ever under a window manager that never maps the
// window. Until then the two signals keep their default action: they end the process.
const int kQuitSignals[] = {SIGINT, SIGTERM};
struct sigaction sdlQuitHandlers[2];
bool quitSignalsHeld[2] = {false, false};

void HoldQuitSignals()
{
    for (int i = 0; i < 2; ++i) {
        sigaction(kQuitSignals[i], nullptr, &sdlQuitHandlers[i]);
        // SDL only installs its handler over the default one; an inherited SIG_IGN stays.
        if (sdlQuitHandlers[i].sa_handler != SIG_DFL && sdlQuitHandlers[i].sa_handler != SIG_IGN) {
            std::signal(kQuitSignals[i], SIG_DFL);
            quitSignalsHeld[i] = true;
        }
    }
}

void ReleaseQuitSignals()
{
    for (int i = 0; i < 2; ++i) {
        if (quitSignalsHeld[i]) {
            sigaction(kQuitSignals[i], &sdlQuitHandlers[i], nullptr);
            quitSignalsHeld[i] = false;
        }
    }
}
#else
void HoldQuitSignals() {}
void ReleaseQuitSignals() {}
#endif

} // namespace

void CSDL::Init(Uint32 flags)
{
    // A picture that may stand for hours must not keep an unattended screen awake and unlocked,
    // as SDL would by default. The user's own SDL_VIDEO_ALLOW_SCREENSAVER still wins.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(flags) != 0) {
        Error("CSDL::Init");
    }
    HoldQuitSignals();
    // With no display to reach, SDL quietly falls back to a driver that draws into memory,
    // and the program would wait forever for a close that nobody can give. Such a driver is
    // only right when the user asked for it by name.
    if ((flags & SDL_INIT_VIDEO) != 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver != nullptr && ShowsNoWindow(driver) &&
            !IsNamed(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) {
            SetNoDisplayError(driver);
            Error("CSDL::Init");
        }
    }
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr) {
        Error("CSDL::CreateWindow");
    }
    return window;
}

void CSDL::DestroyWindow(SDL_Window* window)
{
    SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (renderer == nullptr) {
        Error("CSDL::CreateRenderer");
    }
    return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer)
{
    SDL_DestroyRenderer(renderer);
}

void CSDL::Quit()
{
    SDL_Quit();
}

void CSDL::Delay(Uint32 ms)
{
    SDL_Delay(ms);
}

int CSDL::PollEvent(SDL_Event* event)
{
    ReleaseQuitSignals();
    return SDL_PollEvent(event);
}

// SDL_WaitEvent reports failure with 0, unlike the calls below, whose failure is non-zero.
void CSDL::WaitEvent(SDL_Event* event)
{
    ReleaseQuitSignals();
    if (SDL_WaitEvent(event) == 0) {
        Error("CSDL::WaitEvent");
    }
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) {
        Error("CSDL::SetRenderDrawColor");
    }
}

void CSDL::RenderClear(SDL_Renderer* renderer)
{
    if (SDL_RenderClear(renderer) != 0) {
        Error("CSDL::RenderClear");
    }
}

void CSDL::RenderPresent(SDL_Renderer* renderer)
{
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        Error("CSDL::CreateTexture");
    }
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
        Error("CSDL::UpdateTexture");
    }
}

void CSDL::DestroyTexture(SDL_Texture* texture)
{
    SDL_DestroyTexture(texture);
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination)
{
    if (SDL_RenderCopy(renderer, texture, source, destination) != 0) {
        Error("CSDL::RenderCopy");
    }
}

void CSDL::Error(const char* name)
{
#ifdef _WIN32
    // Text-mode stdout would end the line in "\r\n"; the line is the same bytes everywhere.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A reader that has gone away must not turn status 1 into death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::printf("Error in %s : %s\n", name, SDL_GetError());
    std::exit(1);
}
