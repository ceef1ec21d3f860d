#pragma once

#include "Displays.h"

#include <SDL.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Stand-in for the SDL library, linked in its place: every SDL function that CSDL calls answers
// from here, so a test can make any of them fail or pass.
struct FakeSdl {
    int intResult = 0;        // what the int-returning calls give back
    bool nullHandles = false; // whether CreateWindow/Renderer/Texture give back null
    std::string error = "fake failure";
    std::string videoDriver = "x11";
    const char* videoDriverHint = nullptr;    // SDL_VIDEODRIVER as the user set it
    std::map<std::string, std::string> hints; // what the program set with SDL_SetHint
    std::vector<int> signalsTaken;            // by the handler that SDL_Init installs
    Uint32 eventType = SDL_MOUSEMOTION;       // the event that PollEvent and WaitEvent take
    bool xRefuses = false;         // the X server refuses a connection without authorisation
    SDL_version version{2, 26, 5}; // the SDL that SDL_GetVersion names; 2.32.54: sdl2-compat
    // What the displays do when the program asks them before SDL_Init. With `showAsking`, each
    // asking writes "[x]" or "[wayland]" on standard output as it is made, so that a test sees
    // which, in what order.
    bool showAsking = false;
    displays::Answer xAnswer{displays::Answer::Kind::Answered, ""};
    displays::Answer waylandAnswer{displays::Answer::Kind::Answered, ""};
};

extern FakeSdl fake;
// SDL_PushEvent calls with SDL_QUIT, from whichever thread.
extern std::atomic<int> quitEventsPushed;
