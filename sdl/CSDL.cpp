#include "CSDL.h"

#include "CPlatform.h"

#include <cstdio>
#include <cstdlib>

CSDL sdl;

// Each operation first tells the platform policy (CPlatform) its name, for a failure that SDL
// does not report itself; the policy's other calls sit where the policy acts.

void CSDL::Init(Uint32 flags)
{
    platform.Calling("CSDL::Init");
    platform.BeforeInit();
    if (SDL_Init(flags) != 0 || !platform.AfterInit(flags)) {
        Error("CSDL::Init");
    }
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    platform.Calling("CSDL::CreateWindow");
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr) {
        Error("CSDL::CreateWindow");
    }
    platform.WindowCreated(window);
    return window;
}

void CSDL::DestroyWindow(SDL_Window* window)
{
    platform.Calling("CSDL::DestroyWindow");
    platform.BeforeDestroyWindow(window);
    SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    platform.Calling("CSDL::CreateRenderer");
    platform.BeforeCreateRenderer();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (!platform.AfterCreateRenderer(window) || renderer == nullptr) {
        Error("CSDL::CreateRenderer");
    }
    return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer)
{
    platform.Calling("CSDL::DestroyRenderer");
    SDL_DestroyRenderer(renderer);
}

void CSDL::Quit()
{
    platform.Calling("CSDL::Quit");
    platform.BeforeQuit();
    SDL_Quit();
}

void CSDL::Delay(Uint32 ms)
{
    platform.Calling("CSDL::Delay");
    SDL_Delay(ms);
}

int CSDL::PollEvent(SDL_Event* event)
{
    platform.Calling("CSDL::PollEvent");
    platform.BeforeTakingEvents();
    const int pending = SDL_PollEvent(event);
    if (pending != 0 && platform.DisplayLost(*event)) {
        Error("CSDL::PollEvent");
    }
    return pending;
}

// SDL_WaitEvent reports failure with 0, unlike the calls below, whose failure is non-zero.
void CSDL::WaitEvent(SDL_Event* event)
{
    platform.Calling("CSDL::WaitEvent");
    platform.BeforeTakingEvents();
    if (SDL_WaitEvent(event) == 0 || platform.DisplayLost(*event)) {
        Error("CSDL::WaitEvent");
    }
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    platform.Calling("CSDL::SetRenderDrawColor");
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) {
        Error("CSDL::SetRenderDrawColor");
    }
}

void CSDL::RenderClear(SDL_Renderer* renderer)
{
    platform.Calling("CSDL::RenderClear");
    if (SDL_RenderClear(renderer) != 0) {
        Error("CSDL::RenderClear");
    }
}

void CSDL::RenderPresent(SDL_Renderer* renderer)
{
    platform.Calling("CSDL::RenderPresent");
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    platform.Calling("CSDL::CreateTexture");
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        Error("CSDL::CreateTexture");
    }
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    platform.Calling("CSDL::UpdateTexture");
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
        Error("CSDL::UpdateTexture");
    }
}

void CSDL::DestroyTexture(SDL_Texture* texture)
{
    platform.Calling("CSDL::DestroyTexture");
    SDL_DestroyTexture(texture);
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination)
{
    platform.Calling("CSDL::RenderCopy");
    if (SDL_RenderCopy(renderer, texture, source, destination) != 0) {
        Error("CSDL::RenderCopy");
    }
}

void CSDL::Error(const char* name)
{
    platform.BeforeErrorLine();
    std::printf("Error in %s : %s\n", name, SDL_GetError());
    std::exit(1);
}
