#pragma once

#include <SDL.h>

// The program's own platform policy: what it asks of SDL and of the system beyond passing calls
// through. CSDL, the plain wrapper, calls these points and nothing else does. Each platform has
// one short file (Platform<Name>.cpp) that says which concern acts at which point; each concern
// lives in a file of its own, named for what it handles. The build picks the files.
namespace platform {

// Ends the program with the error line of the CSDL operation now running, SDL's error text set
// first; for a failure that no SDL result reports (a lost X server, seen inside any call).
using Fail = void (*)();

void BeforeInit(Fail fail);
// After a successful SDL_Init: false, with SDL's error text set, when there is no display that
// shows the window.
bool AfterInit(Uint32 flags);
// After a failed SDL_Init: SDL's error text, or one that names the cause where SDL's does not.
void InitFailed(Uint32 flags);
void BeforeCreateWindow();
// After SDL_CreateWindow, whether it made `window` or not: false, with SDL's error text set, when
// the display was lost meanwhile.
bool AfterCreateWindow(SDL_Window* window);
void BeforeDestroyWindow(const SDL_Window* window);
void BeforeCreateRenderer();
// After SDL_CreateRenderer: false, with SDL's error text set, when the display reported an error
// that SDL went past, or was lost meanwhile.
bool AfterCreateRenderer(SDL_Window* window);
// Before each look at the event queue.
void BeforeTakingEvents();
// Waits for the next event, as SDL_WaitEvent does and with its results, in a way of this
// platform's where SDL's own would let a lost display go unreported.
int WaitEvent(SDL_Event* event);
// After an event was taken: true, with SDL's error text set, when it is the quit event that SDL
// makes of a lost display, not a user's close.
bool DisplayLost(const SDL_Event& event);
void BeforeQuit();
// The error line must reach standard output as it is, and status 1 must stand whatever standard
// output is.
void BeforeErrorLine();

} // namespace platform
