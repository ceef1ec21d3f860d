// The platform policy on Linux, where the program meets X11 or Wayland, behaviour by behaviour:
//
// - no display to show the window on: NoDisplay.cpp names the cause, asking posix/ whether file
//   descriptors ran short, x11/Connection.cpp whether the X server refused the program and
//   x11/Probe.cpp whether it lacks the screen named; an X cookie file that never ends fails
//   before Xlib hangs on it (x11/Connection.cpp);
// - a display that is stuck or broken at start-up, which SDL would wait on for ever or crash on:
//   the start-up probe, StartProbe.cpp, asks each before SDL does, each on a thread of its own
//   within a bound (x11/Probe.cpp and wayland/Probe.cpp ask);
// - a lost X server: x11/Connection.cpp, once SDL_Init has connected to it;
// - the window's visual, one that shows its colours as they are, and a screen of indexed colours
//   that SDL cannot draw in: x11/Visual.cpp, before SDL_Init;
// - an X error that SDL does not expect while it makes the window or renderer, and the one its
//   teardown may cause: x11/Errors.cpp;
// - a lost Wayland compositor: while SDL makes the window or its renderer, the compositor watch
//   (wayland/Watch.cpp); while the program waits, its own wait (wayland/Wait.cpp); in SDL's quit
//   event, DisplayLost below; the words of the line, wayland/Lost.cpp;
// - a window that never appears on weston under SDL3 3.4: the configure nudge
//   (wayland/ConfigureNudge.cpp), on the watch's thread;
// - SIGINT and SIGTERM, and the signals of a failed write: posix/Signals.cpp, which the points
//   below move from phase to phase;
// - a picture that stands for hours lets the screen saver come on: CSDL::Init, on every platform.

#include "NoDisplay.h"
#include "Platform.h"
#include "StartProbe.h"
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

} // namespace

void platform::BeforeInit(Fail fail)
{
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
    if (!x11::AuthorityFileEnds() || !start_probe::DisplaysAnswer() || !x11::ChooseVisual()) {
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

void platform::BeforeMaking(SDL_Window* window)
{
    wayland::WatchTheCompositor(failNow);
    if (OnX11()) {
        x11::CatchErrors(window);
    }
}

bool platform::AfterMaking(Making what, SDL_Window* window)
{
    if (what == Making::Window) {
        shown = window;
    }
    const bool compositorKept = wayland::KeptSoFar();
    return compositorKept &&
           (!OnX11() || x11::EndCatchingErrors(window, /*goneWindows=*/what == Making::Window));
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

void platform::BeforeDestroyWindow(const SDL_Window* window)
{
    if (window == shown) {
        shown = nullptr;
    }
    x11::DestroyingWindows();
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
