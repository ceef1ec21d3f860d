#include "Wayland.h"

#include "Platform.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

using platform::Quoted;

namespace {

// `window`'s connection to the compositor; null when there is no window, or it is not on Wayland.
wl_display* DisplayOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND) {
        return nullptr;
    }
    return info.info.wl.display;
}

} // namespace

// Naming the loss.

bool wayland::ConnectionLost(wl_display* display)
{
    const int error = wl_display_get_error(display);
    if (error == 0) {
        return false;
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    SDL_SetError("Lost the connection to the Wayland compositor %s: %s",
                 Quoted(name != nullptr ? name : "wayland-0").c_str(), std::strerror(error));
    return true;
}

bool wayland::Lost(SDL_Window* window)
{
    wl_display* display = DisplayOf(window);
    return display != nullptr && ConnectionLost(display);
}

// From the making of the window to the program's own end: a watch on a connection of its own.

namespace {

struct Watch {
    wl_display* display = nullptr; // the watch's own connection: SDL2 gives no window-less way
                                   // to SDL's
    int stop[2] = {-1, -1};        // written to when the program ends by its own will
    void (*fail)() = nullptr;
    pthread_t thread{};
    bool ended = false; // the thread has been joined
};

Watch watch;
bool watching = false;

// While SDL3 (under sdl2-compat) makes the window: SDL3 3.4's cursor thread reads SDL's
// connection at any moment, and may take in the compositor's first configure while the main
// thread is outside libdecor's dispatch. The main thread's next libdecor_dispatch(-1) then
// handles it, and libdecor's GTK plugin (0.2.5) polls on after it for more: on weston, which
// sends nothing more until the window has a buffer, for ever (4 of 74 runs of 20 windows on
// Debian testing under load; no upstream report found). A roundtrip's answer on SDL's connection
// wakes that poll: the nudge asks for one every kNudgeMs while the window is made, on a queue
// of its own that nobody dispatches.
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

void StartNudging()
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

// From the watch's thread.
void NudgeSdl()
{
    const std::lock_guard<std::mutex> held(nudge.lock);
    if (!nudge.making || nudge.asked == kMostNudges) {
        return;
    }
    nudge.answers[nudge.asked++] = wl_display_sync(nudge.wrapper);
    wl_display_flush(nudge.sdls);
}

void StopNudging()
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

// Whether the compositor has hung up the watch's connection; if so, SDL's error text says so.
bool HungUp(const pollfd& connection)
{
    if ((connection.revents & (POLLHUP | POLLERR)) == 0) {
        return false;
    }
    wl_display_dispatch(watch.display); // reads the end, which becomes the connection's error
    return wayland::ConnectionLost(watch.display);
}

void* WaitForHangUp(void* /*unused*/)
{
    // No events asked for: poll() wakes only for the compositor's hang-up, or the stop. Once the
    // program ends by its own will, the stop has it: StopWatching tells the loss itself.
    pollfd waits[2] = {{wl_display_get_fd(watch.display), 0, 0}, {watch.stop[0], POLLIN, 0}};
    for (;;) {
        const int woken = poll(waits, 2, nudge.making ? kNudgeMs : -1);
        if (woken > 0 || (woken < 0 && errno != EINTR)) {
            break;
        }
        if (woken == 0) {
            NudgeSdl();
        }
    }
    if (waits[1].revents == 0 && HungUp(waits[0])) {
        watch.fail();
    }
    return nullptr;
}

// Whether the watch's connection shows the hang-up now, without reading it.
bool HangUpShows()
{
    pollfd connection = {wl_display_get_fd(watch.display), 0, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace

void wayland::WatchTheCompositor(void (*fail)())
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (watching || driver == nullptr || std::strcmp(driver, "wayland") != 0) {
        return;
    }
    // The compositor SDL reached: WAYLAND_DISPLAY (a WAYLAND_SOCKET handed to SDL is SDL's alone).
    watch.display = wl_display_connect(nullptr);
    if (watch.display == nullptr) {
        return;
    }
    watch.fail = fail;
    StartNudging();
    if (pipe2(watch.stop, O_CLOEXEC) != 0 ||
        pthread_create(&watch.thread, nullptr, WaitForHangUp, nullptr) != 0) {
        for (const int fd : watch.stop) {
            if (fd >= 0) {
                close(fd);
            }
        }
        wl_display_disconnect(watch.display);
        watch = {};
        StopNudging();
        return;
    }
    watching = true;
}

bool wayland::KeptSoFar()
{
    StopNudging();
    if (!watching || watch.ended || !HangUpShows()) {
        return true;
    }
    // The watch has seen the hang-up too, or is about to: it ends the program with the line of
    // the call that was running, and the join never returns. It returns only for a hang-up that
    // left the connection without an error, which then is no loss either.
    pthread_join(watch.thread, nullptr);
    watch.ended = true;
    return !wayland::ConnectionLost(watch.display);
}

bool wayland::StopWatching()
{
    if (!watching) {
        return true;
    }
    if (!watch.ended) {
        const char byte = 0;
        if (write(watch.stop[1], &byte, 1) != 1) {
            // An empty pipe takes a byte; the watch ends all the same when the process does.
        }
        pthread_join(watch.thread, nullptr);
    }
    pollfd connection = {wl_display_get_fd(watch.display), 0, 0};
    const bool lost = poll(&connection, 1, 0) > 0 && HungUp(connection);
    close(watch.stop[0]);
    close(watch.stop[1]);
    wl_display_disconnect(watch.display);
    watch = {};
    watching = false;
    return !lost;
}

// While the program waits for events: its own wait, on SDL's connection.

namespace {

// The wait's wake-up: written to once an event is in SDL's queue that another thread put there
// (the quit signals' thread), since SDL wakes only a wait of its own. Made by the waiting
// thread before its first wait; the other thread finds it there or finds none.
std::atomic<int> wakeReads{-1};
std::atomic<int> wakeWrites{-1};

bool ReadyToWait()
{
    int ends[2] = {-1, -1};
    if (wakeReads < 0) {
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        wakeReads = ends[0];
        wakeWrites = ends[1];
    }
    return true;
}

// Reads what the compositor sent into libwayland's queues, for SDL to dispatch, as SDL's own
// wait does, through an empty queue of the wait's own, so that the read never waits for SDL.
void Read(wl_display* display, wl_event_queue* own)
{
    if (wl_display_prepare_read_queue(display, own) == 0) {
        wl_display_read_events(display); // a compositor gone is the connection's error from now on
    }
}

// Sleeps until the compositor has sent something, has gone, or the wait was woken.
// False once the connection has failed.
bool WaitForTheCompositor(wl_display* display)
{
    // The program has one connection, made once.
    static wl_event_queue* const own = wl_display_create_queue(display);
    if (own == nullptr || wl_display_prepare_read_queue(display, own) != 0) {
        return wl_display_get_error(display) == 0;
    }
    wl_display_flush(display);
    pollfd waits[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wakeReads, POLLIN, 0}};
    if (poll(waits, 2, -1) > 0 && waits[0].revents != 0) {
        wl_display_read_events(display);
        // Gone with something still unread: read to the end, so that the loss is known before
        // anything else looks at the compositor.
        while ((waits[0].revents & POLLHUP) != 0 && wl_display_get_error(display) == 0) {
            Read(display, own);
        }
    } else {
        wl_display_cancel_read(display);
    }
    char drained[64];
    while (read(wakeReads, drained, sizeof drained) > 0) {
    }
    return wl_display_get_error(display) == 0;
}

} // namespace

int wayland::WaitEvent(SDL_Window* window, SDL_Event* event)
{
    wl_display* display = DisplayOf(window);
    if (display == nullptr || !ReadyToWait()) {
        return SDL_WaitEvent(event);
    }
    for (;;) {
        if (SDL_PollEvent(event) != 0) {
            return 1;
        }
        if (!WaitForTheCompositor(display)) {
            Lost(window);
            return 0;
        }
    }
}

void wayland::WakeTheWait()
{
    const char byte = 0;
    const int writes = wakeWrites;
    if (writes >= 0 && write(writes, &byte, 1) != 1) {
        // A full pipe wakes the wait already.
    }
}
