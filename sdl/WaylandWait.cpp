#include "WaylandWait.h"

#include "WaylandLost.h"
#include "WindowSystem.h"

#include <wayland-client-core.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Written to whenever another thread adds an event to SDL's queue (the quit signals' thread adds
// its quit event), so that the wait wakes for it. The waiting thread's own events need no wake:
// it adds them while it is not waiting (SDL adds one each time it looks at the queue).
int wakePipe[2] = {-1, -1};
pthread_t waiting;

int WakeTheWait(void* /*unused*/, SDL_Event* /*unused*/)
{
    const char byte = 0;
    if (pthread_equal(pthread_self(), waiting) == 0 && write(wakePipe[1], &byte, 1) != 1) {
        // A full pipe wakes the wait already.
    }
    return 0;
}

bool ReadyToWait()
{
    if (wakePipe[0] < 0) {
        if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        waiting = pthread_self();
        SDL_AddEventWatch(WakeTheWait, nullptr);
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

// Sleeps until the compositor has sent something, has gone, or an event joined SDL's queue.
// False once the connection has failed.
bool WaitForTheCompositor(wl_display* display)
{
    // The program has one connection, made once.
    static wl_event_queue* const own = wl_display_create_queue(display);
    if (own == nullptr || wl_display_prepare_read_queue(display, own) != 0) {
        return wl_display_get_error(display) == 0;
    }
    wl_display_flush(display);
    pollfd waits[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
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
    while (read(wakePipe[0], drained, sizeof drained) > 0) {
    }
    return wl_display_get_error(display) == 0;
}

} // namespace

int wayland::WaitEvent(SDL_Window* window, SDL_Event* event)
{
    SDL_SysWMinfo info;
    if (!WindowInfo(window, SDL_SYSWM_WAYLAND, info) || !ReadyToWait()) {
        return SDL_WaitEvent(event);
    }
    for (;;) {
        if (SDL_PollEvent(event) != 0) {
            return 1;
        }
        if (!WaitForTheCompositor(info.info.wl.display)) {
            Lost(window);
            return 0;
        }
    }
}
