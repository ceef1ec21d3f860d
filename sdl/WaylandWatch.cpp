#include "WaylandWatch.h"

#include "WaylandLost.h"

#include <SDL.h>
#include <wayland-client-core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

struct Watch {
    wl_display* display = nullptr; // the watch's own connection: SDL2 gives no window-less way
                                   // to SDL's
    int stop[2] = {-1, -1};        // written to when the watched call has returned
    void (*fail)() = nullptr;
    pthread_t thread{};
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
    // call has returned, the stop has it: StopWatching tells the loss itself.
    pollfd waits[2] = {{wl_display_get_fd(watch.display), 0, 0}, {watch.stop[0], POLLIN, 0}};
    while (poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[1].revents == 0 && HungUp(waits[0])) {
        watch.fail();
    }
    return nullptr;
}

} // namespace

void wayland::WatchWhileMaking(void (*fail)())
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
    if (pipe2(watch.stop, O_CLOEXEC) != 0 ||
        pthread_create(&watch.thread, nullptr, WaitForHangUp, nullptr) != 0) {
        for (const int fd : watch.stop) {
            if (fd >= 0) {
                close(fd);
            }
        }
        wl_display_disconnect(watch.display);
        watch = {};
        return;
    }
    watching = true;
}

bool wayland::StopWatching()
{
    if (!watching) {
        return true;
    }
    const char byte = 0;
    if (write(watch.stop[1], &byte, 1) != 1) {
        // An empty pipe takes a byte; the watch ends all the same when the process does.
    }
    pthread_join(watch.thread, nullptr);
    pollfd connection = {wl_display_get_fd(watch.display), 0, 0};
    const bool lost = poll(&connection, 1, 0) > 0 && HungUp(connection);
    close(watch.stop[0]);
    close(watch.stop[1]);
    wl_display_disconnect(watch.display);
    watch = {};
    watching = false;
    return !lost;
}
