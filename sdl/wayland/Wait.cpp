// The program's own wait for events on Wayland, on SDL's connection, in place of SDL_WaitEvent:
// why, in Wayland.h (WaitEvent).

#include "Wayland.h"

#include <wayland-client.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
