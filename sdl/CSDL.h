#pragma once

#include <SDL.h>

// The one door to SDL. Each operation passes its arguments unchanged to the SDL function of
// the same name. A call that can fail is checked here: on failure it prints
// "Error in CSDL::<Op> : <SDL's text>" on standard output and ends the process with status 1,
// so callers never see a failed result and never test one.
//
// Where it does more, the program's own platform policy (Platform.h) acts at named points:
// around Init, CreateWindow and CreateRenderer it looks for what SDL does not report (no display
// that shows anything, a lost display, an X error SDL went past) and ends the process the same
// way, with the line of the operation that met it. WaitEvent is the one call that may not reach
// its SDL function: on Wayland the program waits in a way of its own (wayland/Wait.cpp), with
// SDL_WaitEvent's results, so that a lost compositor is seen. Init first lets the screen saver
// come on, on every platform (SDL_HINT_VIDEO_ALLOW_SCREENSAVER).
class CSDL {
public:
    void Init(Uint32 flags);
    SDL_Window* CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
    void DestroyWindow(SDL_Window* window);
    SDL_Renderer* CreateRenderer(SDL_Window* window, int index, Uint32 flags);
    void DestroyRenderer(SDL_Renderer* renderer);
    void Quit();
    void Delay(Uint32 ms);
    int PollEvent(SDL_Event* event);
    void WaitEvent(SDL_Event* event);
    void SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    void RenderClear(SDL_Renderer* renderer);
    void RenderPresent(SDL_Renderer* renderer);
    SDL_Texture* CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
    void UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
    void DestroyTexture(SDL_Texture* texture);
    void RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                    const SDL_Rect* destination);

    // Prints the error line for the operation `name` and exits with status 1.
    [[noreturn]] void Error(const char* name);
};

extern CSDL sdl;
