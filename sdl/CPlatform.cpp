#include "CPlatform.h"

#include "CSDL.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#else
#include "Connection.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#endif

CPlatform platform;

namespace {

// True when `driver` is one of the comma-separated names in `requested` (SDL_VIDEODRIVER).
// SDL matches those names without regard to case, and so does this.
bool IsNamed(const char* requested, std::string_view driver)
{
    if (requested == nullptr) {
        return false;
    }
    // Compared as terminated strings: a view's data() does not end where the view does.
    const std::string wanted(driver);
    for (std::string_view rest(requested);;) {
        const std::size_t comma = rest.find(',');
        if (SDL_strcasecmp(std::string(rest.substr(0, comma)).c_str(), wanted.c_str()) == 0) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(comma + 1);
    }
}

bool ShowsNoWindow(const char* driver)
{
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// `value` in quotes, with control characters shown as '?' so that the error stays one line.
std::string Quoted(const char* value)
{
    std::string text = std::string("\"") + value + "\"";
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return text;
}

// `NAME="value"` for a display variable that is set; empty when it is unset or empty.
std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? "" : name + ("=" + Quoted(value));
}

// Why SDL fell back to `driver`: a display the user named refused the connection or could not
// be reached, or none was named.
void SetNoDisplayError(const char* driver)
{
    const std::string x = Setting("DISPLAY");
    const std::string wayland = Setting("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        SDL_SetError("No display to show the window on (SDL fell back to its %s video driver; "
                     "set DISPLAY or WAYLAND_DISPLAY)",
                     driver);
        return;
    }
#ifndef _WIN32
    // Reached, but it would not let the program in: saying "could not reach" would send the
    // user after the wrong fault.
    if (!x.empty() && connection::RefusesUnauthorised(std::getenv("DISPLAY"))) {
        const std::string andWayland = wayland.empty() ? "" : ", and could not reach " + wayland;
        SDL_SetError("No display to show the window on: %s refused the connection (not "
                     "authorised; see XAUTHORITY)%s (SDL fell back to its %s video driver)",
                     x.c_str(), andWayland.c_str(), driver);
        return;
    }
#endif
    const std::string tried = x.empty() || wayland.empty() ? x + wayland : x + " nor " + wayland;
    SDL_SetError("No display to show the window on: could not reach %s (SDL fell back to its %s "
                 "video driver)",
                 tried.c_str(), driver);
}

std::atomic<const char*> operation{""};

#ifndef _WIN32
bool OnX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// SIGINT and SIGTERM are taken by a handler that only hands them on, through a pipe, to one
// thread of their own, which never runs SDL or program code in a signal handler. A handler, not a
// blocked mask, because a library may have started threads before main with the signals open.
// While the program starts, nobody would take SDL's quit event (SDL_CreateWindow can block for
// ever under a window manager that never maps the window), so a signal ends the process at once;
// once events are taken, it is SDL's quit event, for an orderly close. SDL's own handler is no use
// here: a signal that comes between its look at the signal flag and its wait for the display is
// only seen at the next event. With ours in place, SDL installs none.
enum class Phase : std::uint8_t { Starting, TakingEvents, Ending };
std::atomic<Phase> phase{Phase::Starting};
std::mutex pushing; // held while a quit event is pushed, so that SDL_Quit never runs under it
int quitPipe[2] = {-1, -1};

void SetPhase(Phase next)
{
    const std::lock_guard<std::mutex> lock(pushing);
    phase = next;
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

void* TakeQuitSignals(void* /*unused*/)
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
        const std::lock_guard<std::mutex> lock(pushing);
        if (phase == Phase::Starting) {
            _exit(0);
        }
        if (phase == Phase::TakingEvents) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }
}

void TakeOverQuitSignals()
{
    phase = Phase::Starting;
    pthread_t taker;
    if (pipe(quitPipe) != 0 || pthread_create(&taker, nullptr, TakeQuitSignals, nullptr) != 0) {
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

[[noreturn]] void ReportLostXConnection(const char* display)
{
    SDL_SetError("Lost the connection to the X server %s", Quoted(display).c_str());
    sdl.Error(operation.load());
}
#endif

} // namespace

void CPlatform::BeforeInit()
{
    // A picture that may stand for hours must not keep an unattended screen awake and unlocked,
    // as SDL would by default. The user's own SDL_VIDEO_ALLOW_SCREENSAVER still wins.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
#ifndef _WIN32
    TakeOverQuitSignals();
    connection::GuardXErrors();
    // A file at its size limit (ulimit -f), be it the error line's or one a library writes (Mesa
    // keeps a cache), must not end the program by a signal: the write fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool CPlatform::AfterInit(Uint32 flags)
{
    if ((flags & SDL_INIT_VIDEO) == 0) {
        return true;
    }
    // With no display to reach, SDL quietly falls back to a driver that draws into memory, and
    // the program would wait forever for a close that nobody can give. Such a driver is only
    // right when the user asked for it by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && ShowsNoWindow(driver) &&
        !IsNamed(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) {
        SetNoDisplayError(driver);
        return false;
    }
#ifndef _WIN32
    // SDL leaves a lost X connection to Xlib, which ends the process with status 1 and no line.
    if (OnX11()) {
        connection::OnLostXConnection(ReportLostXConnection);
    }
#endif
    return true;
}

void CPlatform::Calling(const char* name)
{
    operation = name;
}

void CPlatform::WindowCreated(SDL_Window* window)
{
    window_ = window;
}

void CPlatform::BeforeDestroyWindow(const SDL_Window* window)
{
    if (window == window_) {
        window_ = nullptr;
    }
#ifndef _WIN32
    connection::DestroyingWindows();
#endif
}

void CPlatform::BeforeCreateRenderer()
{
#ifndef _WIN32
    // SDL brackets the X requests it expects to fail with handlers of its own. One it does not
    // (GLX refusing a context when Mesa cannot load its driver, as under a tight address-space
    // limit) would reach Xlib's handler, which ends the process with no line.
    if (OnX11()) {
        connection::CatchXErrors();
    }
#endif
}

bool CPlatform::AfterCreateRenderer(SDL_Window* window)
{
#ifndef _WIN32
    if (OnX11()) {
        const std::string error = connection::TakeXError(window);
        if (!error.empty()) {
            SDL_SetError("%s", error.c_str());
            return false;
        }
    }
#else
    (void)window;
#endif
    return true;
}

void CPlatform::BeforeTakingEvents()
{
#ifndef _WIN32
    SetPhase(Phase::TakingEvents);
#endif
}

bool CPlatform::DisplayLost(const SDL_Event& event)
{
#ifndef _WIN32
    // SDL's Wayland driver turns a failed connection into its quit event, the same as a close.
    if (event.type == SDL_QUIT) {
        const std::string failure = connection::WaylandFailure(window_);
        if (!failure.empty()) {
            const char* name = std::getenv("WAYLAND_DISPLAY");
            SDL_SetError("Lost the connection to the Wayland compositor %s: %s",
                         Quoted(name != nullptr ? name : "wayland-0").c_str(), failure.c_str());
            return true;
        }
    }
#else
    (void)event;
#endif
    return false;
}

void CPlatform::BeforeQuit()
{
#ifndef _WIN32
    // SDL's event queue is about to go; a quit signal from now on changes nothing.
    SetPhase(Phase::Ending);
#endif
}

void CPlatform::BeforeErrorLine()
{
#ifdef _WIN32
    // Text-mode stdout would end the line in "\r\n"; the line is the same bytes everywhere.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A quit signal now must not turn status 1 into 0. No lock: the line may be for a lost X
    // server, seen while a quit event was being pushed.
    phase = Phase::Ending;
    // A reader that has gone away, or a file at its size limit, must not turn status 1 into
    // death by a signal: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
