#include "fake_sdl.h"

#include "WaylandLost.h"
#include "WaylandWait.h"
#include "WaylandWatch.h"
#include "X11Errors.h"
#include "X11LostServer.h"
#include "X11Refusal.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

FakeSdl fake;

std::atomic<int> quitEventsPushed{0};

namespace {
char handle; // any non-null address will do for a window, renderer or texture

template <typename T>
T* Handle()
{
    return fake.nullHandles ? nullptr : reinterpret_cast<T*>(&handle);
}

int TakeEvent(SDL_Event* event)
{
    if (fake.loseXConnection && fake.failOnLostX != nullptr) {
        // As Xlib calls the handler when the server has gone, in the middle of a call.
        SDL_SetError("%s", fake.lostXText.c_str());
        fake.failOnLostX();
    }
    if (fake.intResult != 0) {
        event->type = fake.eventType;
    }
    return fake.intResult;
}
} // namespace

void RecordSignal(int signal)
{
    fake.signalsTaken.push_back(signal);
}

// Like SDL, turns SIGINT and SIGTERM into a (recorded) quit request where their action is the
// default one.
int SDL_Init(Uint32)
{
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        if (action.sa_handler == SIG_DFL) {
            action.sa_handler = RecordSignal;
            sigaction(signal, &action, nullptr);
        }
    }
    return fake.intResult;
}

SDL_bool SDL_SetHint(const char* name, const char* value)
{
    fake.hints[name] = value;
    return SDL_TRUE;
}

void SDL_Quit() {}
const char* SDL_GetError() { return fake.error.c_str(); }
const char* SDL_GetCurrentVideoDriver() { return fake.videoDriver.c_str(); }
const char* SDL_GetHint(const char*) { return fake.videoDriverHint; }
int SDL_strcasecmp(const char* a, const char* b) { return strcasecmp(a, b); }

int SDL_SetError(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fake.error = text;
    return -1;
}

SDL_Window* SDL_CreateWindow(const char*, int, int, int, int, Uint32) { return Handle<SDL_Window>(); }
void SDL_DestroyWindow(SDL_Window*) {}
SDL_Renderer* SDL_CreateRenderer(SDL_Window*, int, Uint32)
{
    if (fake.catchingXErrors) {
        fake.caughtXError = fake.xError;
    }
    return Handle<SDL_Renderer>();
}
void SDL_DestroyRenderer(SDL_Renderer*) {}
void SDL_Delay(Uint32) {}
int SDL_PollEvent(SDL_Event* event) { return TakeEvent(event); }
int SDL_WaitEvent(SDL_Event* event) { return TakeEvent(event); }

int SDL_PushEvent(SDL_Event* event)
{
    if (event->type == SDL_QUIT) {
        ++quitEventsPushed;
    }
    return 1;
}
int SDL_SetRenderDrawColor(SDL_Renderer*, Uint8, Uint8, Uint8, Uint8) { return fake.intResult; }
int SDL_RenderClear(SDL_Renderer*) { return fake.intResult; }
void SDL_RenderPresent(SDL_Renderer*) {}
SDL_Texture* SDL_CreateTexture(SDL_Renderer*, Uint32, int, int, int) { return Handle<SDL_Texture>(); }
int SDL_UpdateTexture(SDL_Texture*, const SDL_Rect*, const void*, int) { return fake.intResult; }
void SDL_DestroyTexture(SDL_Texture*) {}
int SDL_RenderCopy(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*) { return fake.intResult; }

// The concerns that ask the display server, answering from `fake`.
namespace x11 {

bool RefusesUnauthorised(const char*) { return fake.xRefuses; }
void GuardTeardownErrors() {}
void DestroyingWindows() {}
void CatchErrors() { fake.catchingXErrors = true; }

bool EndCatchingErrors(SDL_Window*, bool)
{
    fake.catchingXErrors = false;
    if (fake.caughtXError.empty()) {
        return true;
    }
    SDL_SetError("%s", fake.caughtXError.c_str());
    return false;
}

void OnLostServer(void (*fail)()) { fake.failOnLostX = fail; }

} // namespace x11

int wayland::WaitEvent(SDL_Window*, SDL_Event* event)
{
    return SDL_WaitEvent(event);
}

void wayland::WakeTheWait() {}

void wayland::WatchWhileMaking(void (*)()) {}

bool wayland::StopWatching()
{
    return true;
}

bool wayland::Lost(SDL_Window*)
{
    if (fake.lostWaylandText.empty()) {
        return false;
    }
    SDL_SetError("%s", fake.lostWaylandText.c_str());
    return true;
}
