#include "CSDL.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

} // namespace

void CSDL::Init(Uint32 flags)
{
    if (SDL_Init(flags) != 0) {
        Error("CSDL::Init");
    }
    // With no display to reach, SDL quietly falls back to a driver that draws into memory,
    // and the program would wait forever for a close that nobody can give. Such a driver is
    // only right when the user asked for it by name.
    if ((flags & SDL_INIT_VIDEO) != 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver != nullptr && ShowsNoWindow(driver) &&
            !IsNamed(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) {
            SDL_SetError("No display to show the window on (SDL fell back to its %s video "
                         "driver; set DISPLAY or WAYLAND_DISPLAY)",
                         driver);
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
    return SDL_PollEvent(event);
}

// SDL_WaitEvent reports failure with 0, unlike the calls below, whose failure is non-zero.
void CSDL::WaitEvent(SDL_Event* event)
{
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
