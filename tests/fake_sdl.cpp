#include "fake_sdl.h"

#include "wayland/Wayland.h"
#include "x11/X11.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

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
void SDL_GetVersion(SDL_version* version)
{
    *version = fake.version;
}
const char* SDL_GetError()
{
    return fake.error.c_str();
}
const char* SDL_GetCurrentVideoDriver()
{
    return fake.videoDriver.c_str();
}
const char* SDL_GetHint(const char*)
{
    return fake.videoDriverHint;
}
int SDL_strcasecmp(const char* a, const char* b)
{
    return strcasecmp(a, b);
}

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

SDL_Window* SDL_CreateWindow(const char*, int, int, int, int, Uint32)
{
    return Handle<SDL_Window>();
}
void SDL_DestroyWindow(SDL_Window*) {}
SDL_Renderer* SDL_CreateRenderer(SDL_Window*, int, Uint32)
{
    return Handle<SDL_Renderer>();
}
void SDL_DestroyRenderer(SDL_Renderer*) {}
void SDL_Delay(Uint32) {}
int SDL_PollEvent(SDL_Event* event)
{
    return TakeEvent(event);
}
int SDL_WaitEvent(SDL_Event* event)
{
    return TakeEvent(event);
}

int SDL_PushEvent(SDL_Event* event)
{
    if (event->type == SDL_QUIT) {
        ++quitEventsPushed;
    }
    return 1;
}
int SDL_SetRenderDrawColor(SDL_Renderer*, Uint8, Uint8, Uint8, Uint8)
{
    return fake.intResult;
}
int SDL_RenderClear(SDL_Renderer*)
{
    return fake.intResult;
}
void SDL_RenderPresent(SDL_Renderer*) {}
SDL_Texture* SDL_CreateTexture(SDL_Renderer*, Uint32, int, int, int)
{
    return Handle<SDL_Texture>();
}
int SDL_UpdateTexture(SDL_Texture*, const SDL_Rect*, const void*, int)
{
    return fake.intResult;
}
void SDL_DestroyTexture(SDL_Texture*) {}
int SDL_RenderCopy(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*)
{
    return fake.intResult;
}

// The parts that ask the display server itself (x11/, wayland/): here every cookie file ends,
// every screen has a visual that SDL draws in, and no server errs or goes away; one may refuse,
// for the no-display line that names it. The end-to-end tests check what these parts do on real
// servers.
bool x11::AuthorityFileEnds()
{
    return true;
}
bool x11::ChooseVisual()
{
    return true;
}
bool x11::RefusesUnauthorised(const char*)
{
    return fake.xRefuses;
}
std::string x11::MissingScreen(const char*)
{
    return "";
}
displays::Answer x11::Answers(const char*)
{
    if (fake.showAsking && write(STDOUT_FILENO, "[x]", 3) != 3) {
        std::abort();
    }
    return fake.xAnswer;
}
displays::Answer wayland::Answers()
{
    if (fake.showAsking && write(STDOUT_FILENO, "[wayland]", 9) != 9) {
        std::abort();
    }
    return fake.waylandAnswer;
}
void x11::OnLostServer(void (*)()) {}
void x11::GuardTeardownErrors() {}
void x11::DestroyingWindows() {}
void x11::CatchErrors(SDL_Window*) {}
bool x11::EndCatchingErrors(SDL_Window*, bool)
{
    return true;
}

bool wayland::ConnectionLost(wl_display*)
{
    return false;
}
bool wayland::Lost(SDL_Window*)
{
    return false;
}
void wayland::WatchTheCompositor(void (*)()) {}
bool wayland::KeptSoFar()
{
    return true;
}
bool wayland::StopWatching()
{
    return true;
}
int wayland::WaitEvent(SDL_Window*, SDL_Event* event)
{
    return SDL_WaitEvent(event);
}
void wayland::WakeTheWait() {}
