// The platform policy on Linux, where the program meets X11 or Wayland, behaviour by behaviour:
//
// - no display to show the window on: NoDisplay.cpp names the cause, asking posix/ whether file
//   descriptors ran short and x11/Connection.cpp whether the X server refused the program; an X
//   cookie file that never ends fails before Xlib hangs on it (x11/Connection.cpp);
// - a lost X server: x11/Connection.cpp, once SDL_Init has connected to it;
// - an X error that SDL does not expect while it makes the window or renderer, and the one its
//   teardown may cause: x11/Errors.cpp;
// - a lost Wayland compositor, from the window's making to the quit event, and in SDL's quit
//   event: wayland/LostCompositor.cpp;
// - SIGINT and SIGTERM, and the signals of a failed write: posix/Signals.cpp;
// - a picture that stands for hours lets the screen saver come on: BeforeInit below.

#include "NoDisplay.h"
#include "Platform.h"
#include "posix/Posix.h"
#include "wayland/Wayland.h"
#include "x11/X11.h"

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
const no_display::Probes kDisplayProbes = {posix::DescriptorShortage, x11::RefusesUnauthorised};

} // namespace

void platform::BeforeInit(Fail fail)
{
    // SDL keeps the screen saver off by default (SDL 2 and 3, by design); the user's own
    // SDL_VIDEO_ALLOW_SCREENSAVER still wins over this.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A signal from here on is the program's: a quit event, once it wakes the Wayland wait.
    posix::TakeQuitSignals(wayland::WakeTheWait);
    posix::SurviveFileSizeLimit();
    x11::GuardTeardownErrors();
    failNow = fail;
    if (!x11::AuthorityFileEnds()) {
        fail();
    }
}

bool platform::AfterInit(Uint32 flags, bool initialised)
{
    if (!initialised) {
        no_display::NameTheMissingDisplay(flags, kDisplayProbes);
        return false;
    }
    if (!no_display::ShowsWindows(flags, kDisplayProbes)) {
        return false;
    }
    if (OnX11()) {
        x11::OnLostServer(failNow);
    }
    return true;
}

void platform::StartMaking()
{
    wayland::WatchTheCompositor(failNow);
    if (OnX11()) {
        x11::CatchErrors();
    }
}

bool platform::EndMaking(Making what, SDL_Window* window)
{
    if (what == Making::Window) {
        shown = window;
    }
    const bool compositorKept = wayland::KeptSoFar();
    return compositorKept &&
           (!OnX11() || x11::EndCatchingErrors(window, /*goneWindows=*/what == Making::Window));
}

void platform::BeforeDestroyWindow(const SDL_Window* window)
{
    if (window == shown) {
        shown = nullptr;
    }
    x11::DestroyingWindows();
}

void platform::BeforeTakingEvents()
{
    posix::TakingEvents();
}

int platform::WaitEvent(SDL_Event* event)
{
    return wayland::WaitEvent(shown, event);
}

bool platform::DisplayLost(const SDL_Event& event)
{
    // SDL's Wayland driver turns a failed connection into its quit event, the same as a close.
    // Any other quit event (a close, a quit signal) ends the program by its own will, and the
    // compositor may go from then on.
    if (event.type != SDL_QUIT) {
        return false;
    }
    return !wayland::StopWatching() || wayland::Lost(shown);
}

void platform::BeforeQuit()
{
    posix::Ending();
}

void platform::BeforeErrorLine()
{
    posix::EndingNow();
    posix::SurviveFailedWrites();
}
