// The platform policy on Linux: which concern acts at which point.
//
// | point                 | concern                                                            |
// |-----------------------|--------------------------------------------------------------------|
// | BeforeInit            | ScreenSaver, QuitSignals (start: a signal ends the process; its    |
// |                       | quit event, later, wakes WaylandWait's wait),                      |
// |                       | FailedWrites (file-size limit), X11Errors (SDL's teardown error),  |
// |                       | X11Authority (a cookie file that never ends fails Init)            |
// | AfterInit             | NoDisplay (with FileDescriptors, X11Refusal), X11LostServer        |
// | InitFailed            | NoDisplay (SDL3 fails instead of falling back; the same probes)    |
// | BeforeCreateWindow    | WaylandWatch (a compositor lost while SDL waits for it fails),     |
// |                       | X11Errors (an error SDL does not expect fails the call)            |
// | AfterCreateWindow     | WaylandWatch (ends; a compositor lost meanwhile fails the call),   |
// |                       | X11Errors (but for a window already gone), WaylandLost (the window |
// |                       | whose connection to ask)                                           |
// | BeforeDestroyWindow   | X11Errors (the teardown error is dropped from now on)              |
// | Before/AfterCreateRenderer | X11Errors (an error SDL does not expect fails the call),      |
// |                       | WaylandWatch (as for the window)                                   |
// | BeforeTakingEvents    | QuitSignals (a signal is SDL's quit event from now on)             |
// | WaitEvent             | WaylandWait (the program's own wait sees a lost compositor first)  |
// | DisplayLost           | WaylandLost                                                        |
// | BeforeQuit            | QuitSignals (a signal changes nothing from now on)                 |
// | BeforeErrorLine       | QuitSignals (status 1 stands), FailedWrites (SIGPIPE, SIGXFSZ)     |

#include "Platform.h"

#include "FailedWrites.h"
#include "FileDescriptors.h"
#include "NoDisplay.h"
#include "QuitSignals.h"
#include "ScreenSaver.h"
#include "WaylandLost.h"
#include "WaylandWait.h"
#include "WaylandWatch.h"
#include "X11Authority.h"
#include "X11Errors.h"
#include "X11LostServer.h"
#include "X11Refusal.h"

#include <cstring>

namespace {

bool OnX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

platform::Fail failNow = nullptr;
SDL_Window* shown = nullptr; // the program's window, while it stands

// What NoDisplay may ask about a display that SDL could not reach.
const no_display::Probes kDisplayProbes = {file_descriptors::Shortage, x11::RefusesUnauthorised};

} // namespace

void platform::BeforeInit(Fail fail)
{
    LetTheScreenSaverRun();
    quit_signals::TakeOver(wayland::WakeTheWait);
    failed_writes::SurviveFileSizeLimit();
    x11::GuardTeardownErrors();
    failNow = fail;
    if (!x11::AuthorityFileEnds()) {
        fail();
    }
}

bool platform::AfterInit(Uint32 flags)
{
    if (!no_display::ShowsWindows(flags, kDisplayProbes)) {
        return false;
    }
    if (OnX11()) {
        x11::OnLostServer(failNow);
    }
    return true;
}

void platform::InitFailed(Uint32 flags)
{
    no_display::NameTheMissingDisplay(flags, kDisplayProbes);
}

void platform::BeforeCreateWindow()
{
    wayland::WatchWhileMaking(failNow);
    if (OnX11()) {
        x11::CatchErrors();
    }
}

bool platform::AfterCreateWindow(SDL_Window* window)
{
    shown = window;
    const bool compositorKept = wayland::StopWatching();
    return compositorKept && (!OnX11() || x11::EndCatchingErrors(window, /*goneWindows=*/true));
}

void platform::BeforeDestroyWindow(const SDL_Window* window)
{
    if (window == shown) {
        shown = nullptr;
    }
    x11::DestroyingWindows();
}

void platform::BeforeCreateRenderer()
{
    wayland::WatchWhileMaking(failNow);
    if (OnX11()) {
        x11::CatchErrors();
    }
}

bool platform::AfterCreateRenderer(SDL_Window* window)
{
    const bool compositorKept = wayland::StopWatching();
    return compositorKept && (!OnX11() || x11::EndCatchingErrors(window));
}

void platform::BeforeTakingEvents()
{
    quit_signals::TakingEvents();
}

int platform::WaitEvent(SDL_Event* event)
{
    return wayland::WaitEvent(shown, event);
}

bool platform::DisplayLost(const SDL_Event& event)
{
    // SDL's Wayland driver turns a failed connection into its quit event, the same as a close.
    return event.type == SDL_QUIT && wayland::Lost(shown);
}

void platform::BeforeQuit()
{
    quit_signals::Ending();
}

void platform::BeforeErrorLine()
{
    quit_signals::EndingNow();
    failed_writes::SurviveFailedWrites();
}
