#pragma once

#include <SDL.h>

#include <cstdint>

// The program's own platform policy: what it asks of SDL and of the system beyond passing calls
// through. CSDL calls these points and nothing else does. Each platform defines them in one file
// (PlatformLinux.cpp, PlatformWindows.cpp), which reads as that platform's whole policy; the
// parts it joins live in a folder per window system (x11/, wayland/), one for what every POSIX
// system shares (posix/), and beside this header for what every platform shares (NoDisplay.cpp)
// or Linux's window systems share (StartProbe.cpp). The build picks the files.
//
// The points in the order a run meets them, each with what it does on Linux; on Windows:
// - BeforeInit (CSDL::Init): takes the quit signals and those of a failed write, guards X's
//   teardown errors, refuses an X cookie file that never ends, asks each display SDL would try
//   within 10 s (StartProbe.cpp), chooses the X visual; Windows: nothing.
// - AfterInit (CSDL::Init): names a missing display (NoDisplay.cpp), then hands a lost X server
//   to the error line; Windows: names a missing display.
// - BeforeMaking, AfterMaking (CSDL::CreateWindow, CSDL::CreateRenderer): watches the Wayland
//   compositor from the window's making on (nudging SDL3 while the window is made), and catches
//   the X errors of the making; Windows: nothing.
// - BeforeTakingEvents (CSDL::PollEvent, CSDL::WaitEvent): a quit signal becomes SDL's quit
//   event from now on; Windows: nothing.
// - WaitEvent (CSDL::WaitEvent): on Wayland the program's own wait, elsewhere SDL_WaitEvent;
//   Windows: SDL_WaitEvent.
// - DisplayLost (CSDL::PollEvent, CSDL::WaitEvent, after an event): tells a lost compositor
//   from a close in SDL's quit event; Windows: never lost.
// - BeforeDestroyWindow (CSDL::DestroyWindow): the wait forgets the window, and the X error
//   that SDL's teardown may cause is dropped; Windows: nothing.
// - BeforeQuit (CSDL::Quit): a quit signal pushes no event from now on, and still ends the
//   program within half a second; Windows: nothing.
// - BeforeErrorLine (CSDL::Error, at any point, from any thread): no signal changes status 1
//   from now on, and a failed write of the line is no signal; Windows: the line's bytes stay
//   "\n", not "\r\n".
namespace platform {

// Ends the program with the error line of the CSDL operation now running, SDL's error text set
// first; for a failure that no SDL result reports (a lost X server, seen inside any call).
using Fail = void (*)();

void BeforeInit(Fail fail);
// After SDL_Init, which `initialised` says whether it succeeded: false, with SDL's error text
// set, when the program cannot go on. SDL's own failure keeps its text unless the cause is no
// display, which the text then names; a success is a failure too when there is no display that
// shows the window.
bool AfterInit(Uint32 flags, bool initialised);

// Around SDL's making of the window and of its renderer, calls that may not come back, or come
// back as if all went well, when the display fails meanwhile. AfterMaking, once the call has
// returned (`window` is the call's result, null or not, for the window; the renderer's window
// for the renderer): false, with SDL's error text set, when the display was lost or reported an
// error meanwhile. BeforeMaking takes the renderer's window, null for the window's own making.
enum class Making : std::uint8_t { Window, Renderer };
void BeforeMaking(SDL_Window* window = nullptr);
bool AfterMaking(Making what, SDL_Window* window);

// Before each look at the event queue.
void BeforeTakingEvents();
// Waits for the next event, as SDL_WaitEvent does and with its results, in a way of this
// platform's where SDL's own would let a lost display go unreported.
int WaitEvent(SDL_Event* event);
// After an event was taken: true, with SDL's error text set, when it is the quit event that SDL
// makes of a lost display, not a user's close.
bool DisplayLost(const SDL_Event& event);

void BeforeDestroyWindow(const SDL_Window* window);
void BeforeQuit();
// The error line must reach standard output as it is, and status 1 must stand whatever standard
// output is.
void BeforeErrorLine();

} // namespace platform
