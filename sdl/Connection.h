#pragma once

// What the program asks the display server itself, beside SDL, where SDL cannot tell it: the
// only code that calls Xlib or libwayland directly. Linux only.

#include <SDL.h>

#include <string>

namespace connection {

// Whether the local X server named by `display` (":N", "unix:N" or ":N.S") takes connections
// but refused one that brings no authorisation. False when it cannot be reached at all, and for
// other forms of the name.
bool RefusesUnauthorised(const char* display);

// From now on an X error is kept for TakeXError, not handed to Xlib's handler, which would end
// the process.
void CatchXErrors();
// Stops catching; "" when no X error came on `window`'s connection, else what it was.
std::string TakeXError(SDL_Window* window);

// Before SDL_Init: X errors pass through a handler of the program's own, which SDL's handler
// calls in turn. From DestroyingWindows on it drops the one error that SDL's teardown can cause
// (below); every other error goes on to Xlib's handler, as before.
void GuardXErrors();
// The window is about to go. SDL wakes its own event wait with a message to the window, sent on
// a second connection; the server may take the window's destruction first, and the message then
// fails with BadWindow, reported when SDL closes that connection. Nothing is lost: the window and
// the wait are over.
void DestroyingWindows();

// From now on a lost X connection calls `report` with the display's name; `report` must not
// return.
void OnLostXConnection(void (*report)(const char* what));

// Why `window`'s Wayland connection has failed; "" while it works, and for other displays.
std::string WaylandFailure(SDL_Window* window);

} // namespace connection
