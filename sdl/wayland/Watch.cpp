// The compositor watch: from the making of the window to the program's own end, a thread on a
// connection of its own that ends the program with the lost-compositor line; why, in Wayland.h
// (WatchTheCompositor). Its thread also carries SDL3's configure nudge (ConfigureNudge.cpp).

#include "Wayland.h"

#include "ConfigureNudge.h"

#include <SDL.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace nudge = wayland::configure_nudge;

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
        const int woken = poll(waits, 2, nudge::SleepAtMostMs());
        if (woken > 0 || (woken < 0 && errno != EINTR)) {
            break;
        }
        if (woken == 0) {
            nudge::Again();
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
    nudge::Start();
    if (pipe2(watch.stop, O_CLOEXEC) != 0 ||
        pthread_create(&watch.thread, nullptr, WaitForHangUp, nullptr) != 0) {
        for (const int fd : watch.stop) {
            if (fd >= 0) {
                close(fd);
            }
        }
        wl_display_disconnect(watch.display);
        watch = {};
        nudge::Stop();
        return;
    }
    watching = true;
}

bool wayland::KeptSoFar()
{
    nudge::Stop();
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
