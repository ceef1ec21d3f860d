#include "CSDL.h"

#include "Platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

CSDL sdl;

namespace {

// The operation now running. A failure that no SDL result reports (a lost X server, which Xlib
// sees inside whichever call talks to it, on whichever thread) is that operation's.
std::atomic<const char*> running{""};

// Static initialisation runs on the main thread.
const std::thread::id mainThread = std::this_thread::get_id();

[[noreturn]] void FailRunning()
{
    sdl.Error(running.load());
}

// An operation without a failure test of its own only becomes the running one.
void Running(const char* name)
{
    running = name;
}

// An operation with a failure test, named once: it becomes the running one, and Fail gives its
// error line.
class Call {
public:
    explicit Call(const char* name) : name_(name) { Running(name); }
    [[noreturn]] void Fail() const { sdl.Error(name_); }

private:
    const char* name_;
};

} // namespace

// The policy's points (Platform.h) sit where the policy acts.

void CSDL::Init(Uint32 flags)
{
    const Call call("CSDL::Init");
    // SDL keeps the screen saver off by default (SDL 2 and 3, by design), which a picture that
    // stands for hours should not. A hint at its normal priority, before SDL_Init reads it: the
    // user's own SDL_VIDEO_ALLOW_SCREENSAVER still wins.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    platform::BeforeInit(FailRunning);
    const bool initialised = SDL_Init(flags) == 0;
    if (!platform::AfterInit(flags, initialised) || !initialised) {
        call.Fail();
    }
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    const Call call("CSDL::CreateWindow");
    platform::BeforeMaking();
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (!platform::AfterMaking(platform::Making::Window, window) || window == nullptr) {
        call.Fail();
    }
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
    const Call call("CSDL::CreateRenderer");
    platform::BeforeMaking(window);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (!platform::AfterMaking(platform::Making::Renderer, window) || renderer == nullptr) {
        call.Fail();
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

void CSDL::Delay(Uint32 ms)
{
    Running("CSDL::Delay");
    SDL_Delay(ms);
}

int CSDL::PollEvent(SDL_Event* event)
{
    const Call call("CSDL::PollEvent");
    platform::BeforeTakingEvents();
    const int pending = SDL_PollEvent(event);
    if (pending != 0 && platform::DisplayLost(*event)) {
        call.Fail();
    }
    return pending;
}

// SDL_WaitEvent, and the platform's wait in its place, report failure with 0, unlike the calls
// below, whose failure is non-zero.
void CSDL::WaitEvent(SDL_Event* event)
{
    const Call call("CSDL::WaitEvent");
    platform::BeforeTakingEvents();
    if (platform::WaitEvent(event) == 0 || platform::DisplayLost(*event)) {
        call.Fail();
    }
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    const Call call("CSDL::SetRenderDrawColor");
    if (SDL_SetRenderDrawColor(renderer, r, g, b, a) != 0) {
        call.Fail();
    }
}

void CSDL::RenderClear(SDL_Renderer* renderer)
{
    const Call call("CSDL::RenderClear");
    if (SDL_RenderClear(renderer) != 0) {
        call.Fail();
    }
}

void CSDL::RenderPresent(SDL_Renderer* renderer)
{
    Running("CSDL::RenderPresent");
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    const Call call("CSDL::CreateTexture");
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        call.Fail();
    }
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    const Call call("CSDL::UpdateTexture");
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
        call.Fail();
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
    const Call call("CSDL::RenderCopy");
    if (SDL_RenderCopy(renderer, texture, source, destination) != 0) {
        call.Fail();
    }
}

void CSDL::Error(const char* name)
{
    // One line, whichever thread comes first: a watch on the display may fail from its own
    // thread while the call it watches fails too. A second one waits here for the exit.
    static std::mutex ending;
    ending.lock();
    platform::BeforeErrorLine();
    std::printf("Error in %s : %s\n", name, SDL_GetError());
    // Out before anything at exit runs: a library's handler may end the process on its own.
    std::fflush(stdout);
    // From a watch's thread the main one still runs inside SDL and its libraries, whose exit
    // handlers would tear their state down under it (SIGSEGV after the line, 3 of 80 lost
    // weston 16 compositors): then the process ends at once.
    if (std::this_thread::get_id() != mainThread) {
        std::_Exit(1);
    }
    std::exit(1);
}
