// SDL3's configure nudge, a workaround while SDL3 (under sdl2-compat) makes the window on Wayland.
// SDL3 3.4's cursor thread reads SDL's connection at any moment, and may take in the compositor's
// first configure while the main thread is outside libdecor's dispatch. The main thread's next
// libdecor_dispatch(-1) then handles it, and libdecor's GTK plugin (0.2.5) polls on after it for
// more: on weston, which sends nothing more until the window has a buffer, for ever (4 of 74 runs
// of 20 windows on Debian testing, SDL3 3.4.18 with sdl2-compat 2.32.74, under load; no upstream
// report found). A roundtrip's answer on SDL's connection wakes that poll: the nudge asks for one
// every kNudgeMs while the window is made, on a queue of its own that nobody dispatches.
//
// Not the spin of SDL's own wait for the first configure on a lost compositor, which SDL3 3.4.0
// mended (Wayland.h, WatchTheCompositor): this one comes with 3.4's cursor thread. It can go once
// a stress run of 20 windows on weston, on a later SDL3 or libdecor, shows no window that never
// appears without it; on SDL2 itself it never runs.

#include "ConfigureNudge.h"

#include <SDL.h>
#include <wayland-client.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace {

constexpr int kNudgeMs = 250;
constexpr int kMostNudges = 64;

struct Nudge {
    std::mutex lock;
    std::atomic<bool> making{false};
    wl_display* sdls = nullptr; // SDL's connection
    wl_display* wrapper = nullptr;
    wl_event_queue* queue = nullptr;
    wl_callback* answers[kMostNudges] = {};
    int asked = 0;
};
Nudge nudge;

// SDL's connection, which SDL3 gives as a global property once its Wayland driver runs; null on
// SDL2 itself, which has no cursor thread.
wl_display* SdlsDisplay()
{
    void* sdl3 = dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl3 == nullptr) {
        return nullptr;
    }
    using GlobalProperties = Uint32 (*)();
    using PointerProperty = void* (*)(Uint32, const char*, void*);
    const auto global = reinterpret_cast<GlobalProperties>(dlsym(sdl3, "SDL_GetGlobalProperties"));
    const auto pointer = reinterpret_cast<PointerProperty>(dlsym(sdl3, "SDL_GetPointerProperty"));
    void* display = nullptr;
    if (global != nullptr && pointer != nullptr) {
        display = pointer(global(), "SDL.video.wayland.wl_display", nullptr);
    }
    dlclose(sdl3);
    return static_cast<wl_display*>(display);
}

} // namespace

void wayland::configure_nudge::Start()
{
    const std::lock_guard<std::mutex> held(nudge.lock);
    nudge.sdls = SdlsDisplay();
    if (nudge.sdls == nullptr) {
        return;
    }
    nudge.queue = wl_display_create_queue(nudge.sdls);
    nudge.wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(nudge.sdls));
    if (nudge.queue == nullptr || nudge.wrapper == nullptr) {
        return;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(nudge.wrapper), nudge.queue);
    nudge.making = true;
}

int wayland::configure_nudge::SleepAtMostMs()
{
    return nudge.making ? kNudgeMs : -1;
}

void wayland::configure_nudge::Again()
{
    const std::lock_guard<std::mutex> held(nudge.lock);
    if (!nudge.making || nudge.asked == kMostNudges) {
        return;
    }
    nudge.answers[nudge.asked++] = wl_display_sync(nudge.wrapper);
    wl_display_flush(nudge.sdls);
}

void wayland::configure_nudge::Stop()
{
    const std::lock_guard<std::mutex> held(nudge.lock);
    for (int i = 0; i < nudge.asked; ++i) {
        if (nudge.answers[i] != nullptr) {
            wl_callback_destroy(nudge.answers[i]);
        }
    }
    if (nudge.wrapper != nullptr) {
        wl_proxy_wrapper_destroy(nudge.wrapper);
    }
    if (nudge.queue != nullptr) {
        wl_event_queue_destroy(nudge.queue);
    }
    nudge.making = false;
    nudge.sdls = nullptr;
    nudge.wrapper = nullptr;
    nudge.queue = nullptr;
    nudge.asked = 0;
}
