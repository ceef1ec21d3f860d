#include "Posix.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

// The signals are taken by a handler that only hands them on, through a pipe, to one thread of
// their own, which never runs SDL or program code in a signal handler. A handler, not a blocked
// mask, because a library may have started threads before main with the signals open. While the
// program starts, nobody would take SDL's quit event (SDL_CreateWindow can block for ever under a
// window manager that never maps the window), so a signal ends the process at once; once events
// are taken, it is SDL's quit event, for an orderly close. SDL's own handler is no use here: a
// signal that comes between its look at the signal flag and its wait for the display is only seen
// at the next event (SDL 2.26.5 to SDL3 3.4, read in its source; SDL pull request 4897, in
// 2.0.18, covers only a signal during the wait; no report of this gap found upstream).
//
// Once a signal has asked for the close, the process ends with status 0 within half a second
// whatever the display does: an orderly close may wait on a display server that is frozen (a
// stopped Xvfb, a suspended remote display) for as long as it stays so. SDL 2.26 wakes its event
// wait through the X server itself; SDL3 3.2 under sdl2-compat syncs with the X server as it
// destroys the renderer, and waits for a stopped weston as it destroys the window.
//
// The phases come from the platform's points (PlatformLinux.cpp): BeforeInit takes the signals,
// BeforeTakingEvents, BeforeQuit and BeforeErrorLine move the phase on. A wait that SDL does not
// know of (the Wayland one, wayland/Wait.cpp) is woken through the callback that BeforeInit
// hands over, so that this file knows no window system.

namespace {

// Failing: the error line is being written, and its status 1 stands.
enum class Phase : std::uint8_t { Starting, TakingEvents, Ending, Failing };
std::atomic<Phase> phase{Phase::Starting};
std::mutex pushing; // held while a quit event is pushed, so that SDL_Quit never runs under it
int quitPipe[2] = {-1, -1};
void (*quitQueued)() = nullptr;

void SetPhase(Phase next)
{
    const std::lock_guard<std::mutex> lock(pushing);
    phase = next;
}

constexpr timespec kOrderlyCloseTakesAtMost{0, 500'000'000};
std::atomic<bool> deadlineSet{false};

void* EndAtTheDeadline(void* /*unused*/)
{
    timespec left = kOrderlyCloseTakesAtMost;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    if (phase != Phase::Failing) {
        _exit(0);
    }
    return nullptr;
}

// Once, from the first signal that asks for the close; set before the quit event is pushed, so
// that nothing the push may wait on can hold it back.
void SetTheDeadline()
{
    if (deadlineSet.exchange(true)) {
        return;
    }
    pthread_t timer;
    if (pthread_create(&timer, nullptr, EndAtTheDeadline, nullptr) == 0) {
        pthread_detach(timer);
    }
}

extern "C" void HandOnQuitSignal(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    if (write(quitPipe[1], &byte, 1) != 1) {
        // The pipe holds thousands of signals; a full one already has the quit in it.
    }
    errno = savedErrno;
}

void* ServeQuitSignals(void* /*unused*/)
{
    for (;;) {
        unsigned char signal = 0;
        const ssize_t got = read(quitPipe[0], &signal, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            return nullptr;
        }
        if (phase == Phase::TakingEvents || phase == Phase::Ending) {
            SetTheDeadline();
        }
        const std::lock_guard<std::mutex> lock(pushing);
        if (phase == Phase::Starting) {
            _exit(0);
        }
        if (phase == Phase::TakingEvents) {
            SetTheDeadline(); // taken meanwhile
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            quitQueued();
        }
    }
}

} // namespace

void posix::TakeQuitSignals(void (*queued)())
{
    phase = Phase::Starting;
    quitQueued = queued;
    pthread_t taker;
    if (pipe(quitPipe) != 0 || pthread_create(&taker, nullptr, ServeQuitSignals, nullptr) != 0) {
        return; // the signals keep their default action: they still end the program
    }
    pthread_detach(taker);
    for (const int fd : quitPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        // One the parent set to be ignored stays ignored, as SDL leaves it too.
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = HandOnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

void posix::TakingEvents()
{
    SetPhase(Phase::TakingEvents);
}

void posix::Ending()
{
    SetPhase(Phase::Ending);
}

void posix::EndingNow()
{
    // No lock: the line may be for a lost X server, seen while a quit event was being pushed.
    phase = Phase::Failing;
}

// The signals of a failed write: ignored, so that the write fails and the status stands.

void posix::SurviveFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void posix::SurviveFailedWrites()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
