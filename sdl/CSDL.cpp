#include "CSDL.h"

#include "Platform.h"

#include <cstdio>
#include <cstdlib>

CSDL sdl;

namespace {

// The policy's way to end the process, from wherever it finds a failure.
[[noreturn]] void FailRunning()
{
    sdl.Error();
}

} // namespace

// The policy's points (Platform.h) sit where the policy acts.

void CSDL::Init(Uint32 flags)
{
    Running("CSDL::Init");
    platform::BeforeInit(FailRunning);
    if (SDL_Init(flags) != 0) {
        platform::InitFailed(flags);
        Error();
    }
    if (!platform::AfterInit(flags)) {
        Error();
    }
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    Running("CSDL::CreateWindow");
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr) {
        Error();
    }
    platform::WindowCreated(window);
    return window;
}

void CSDL::DestroyWindow(SDL_Window* window)
{
    Running("CSDL::DestroyWindow");
    platform::BeforeDestroyWindow(window);
    SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    Running("CSDL::CreateRenderer");
    platform::BeforeCreateRenderer();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (!platform::AfterCreateRenderer(window) || renderer == nullptr) {
        Error();
    }
    return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer)
{
    Running("CSDL::DestroyRenderer");
    SDL_DestroyRenderer(renderer);
}

void CSDL::Quit()
{
    Running("CSDL::Quit");
    platform::BeforeQuit();
    SDL_Quit();
}

int CSDL::PollEvent(SDL_Event* event)
{
    Running("CSDL::PollEvent");
    platform::BeforeTakingEvents();
    const int pending = SDL_PollEvent(event);
    if (pending != 0 && platform::DisplayLost(*event)) {
        Error();
    }
    return pending;
}

// SDL_WaitEvent reports failure with 0, unlike the calls below, whose failure is non-zero.
void CSDL::WaitEvent(SDL_Event* event)
{
    Running("CSDL::WaitEvent");
    platform::BeforeTakingEvents();
    if (SDL_WaitEvent(event) == 0 || platform::DisplayLost(*event)) {
        Error();
    }
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    Running("CSDL::SetRenderDrawColor");
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) {
        Error();
    }
}

void CSDL::RenderClear(SDL_Renderer* renderer)
{
    Running("CSDL::RenderClear");
    if (SDL_RenderClear(renderer) != 0) {
        Error();
    }
}

void CSDL::RenderPresent(SDL_Renderer* renderer)
{
    Running("CSDL::RenderPresent");
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    Running("CSDL::CreateTexture");
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        Error();
    }
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    Running("CSDL::UpdateTexture");
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
        Error();
    }
}

void CSDL::DestroyTexture(SDL_Texture* texture)
{
    Running("CSDL::DestroyTexture");
    SDL_DestroyTexture(texture);
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination)
{
    Running("CSDL::RenderCopy");
    if (SDL_RenderCopy(renderer, texture, source, destination) != 0) {
        Error();
    }
}

void CSDL::Error()
{
    platform::BeforeErrorLine();
    std::printf("Error in %s : %s\n", running_.load(), SDL_GetError());
    std::exit(1);
}

void CSDL::Running(const char* name)
{
    running_ = name;
}
