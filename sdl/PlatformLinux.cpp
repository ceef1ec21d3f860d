// The platform policy on Linux, where the program meets X11 or Wayland, behaviour by behaviour:
//
// - no display to show the window on: NoDisplay.cpp names the cause, asking posix/ whether file
//   descriptors ran short, x11/Connection.cpp whether the X server refused the program and
//   x11/Probe.cpp whether it lacks the screen named; an X cookie file that never ends fails
//   before Xlib hangs on it (x11/Connection.cpp);
// - a display that is stuck or broken at start-up, which SDL would wait on for ever or crash on:
//   NoDisplay.cpp asks each before SDL does, within a bound (x11/Probe.cpp, wayland/Probe.cpp,
//   on a thread of posix/Bounded.cpp);
// - a lost X server: x11/Connection.cpp, once SDL_Init has connected to it;
// - the window's visual, one that shows its colours as they are, and a screen of indexed colours
//   that SDL cannot draw in: x11/Visual.cpp, before SDL_Init;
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
const no_display::Probes kDisplayProbes = {posix::DescriptorShortage, x11::RefusesUnauthorised,
                                           x11::MissingScreen};
const no_display::StartProbes kStartProbes = {x11::Answers, wayland::Answers,
                                              posix::FinishesWithin};

} // namespace

void platform::BeforeInit(Fail fail)
{
    // SDL keeps the screen saver off by default (SDL 2 and 3, by design); the user's own
    // SDL_VIDEO_ALLOW_SCREENSAVER still wins over this.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A signal from here on is the program's: a quit event, once it wakes the Wayland wait.
    posix::TakeQuitSignals(wayland::WakeTheWait);
    posix::SurviveFileSizeLimit();
    // An X server that closes the connection as it takes it makes xcb write to a closed socket
    // (libxcb 1.15 sends no MSG_NOSIGNAL), which would end the program with SIGPIPE and no line.
    posix::SurviveFailedWrites();
    x11::GuardTeardownErrors();
    failNow = fail;
    // Before anything else connects: Xlib reads the cookie file as it does. The visual's look
    // at X comes after the bounded one, which has seen that the server answers.
    if (!x11::AuthorityFileEnds() || !no_display::Answers(kStartProbes) ||
        !x11::ChooseVisual()) {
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

void platform::StartMaking(SDL_Window* window)
{
    wayland::WatchTheCompositor(failNow);
    if (OnX11()) {
        x11::CatchErrors(window);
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
