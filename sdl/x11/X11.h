#pragma once

#include "Displays.h"

#include <SDL.h>

#include <string>

// The X server, asked with Xlib where SDL cannot tell or leaves the process to Xlib's defaults,
// which end it with status 1 and no line.
namespace x11 {

// Reaching and losing the server (Connection.cpp).

// Xlib reads the X authority file (XAUTHORITY, or else ~/.Xauthority) as it connects, and never
// comes back from one that does not end (libX11 1.8.4, libXau 1.0.9): a named pipe blocks its open,
// a device such as /dev/zero reads for ever. True when DISPLAY is unset or empty, when there is no
// such file, and when it is a regular file, a folder, or /dev/null (a common way to say "no
// cookies"); otherwise false, with SDL's error text naming the file.
bool AuthorityFileEnds();
// Whether the local X server named by `display` (":N", "unix:N" or ":N.S") takes connections but
// refused one that brings no authorisation. False when it cannot be reached at all, and for
// other forms of the name.
bool RefusesUnauthorised(const char* display);
// SDL (2.26 to 3.4) sets no IO error handler, and Xlib's default ends the process with status 1
// and no line. From now on a lost connection sets SDL's error text, naming the X server, and
// calls `fail`, which must not return.
void OnLostServer(void (*fail)());

// Before SDL, for the start-up probe: what the X server named by `display` does when Xlib
// connects to it, as SDL's Xlib will (Probe.cpp). Never comes back from a server that takes the
// connection and then does not answer, or not wholly: Xlib waits for its set-up reply in poll()
// with no time limit (libX11 1.8.4 over xcb 1.15, as SDL 2.26 to 3.4 calls it); the start-up probe
// (StartProbe.cpp) bounds it.
displays::Answer Answers(const char* display);
// Whether `display` (":N.S", "host:N.S") names a screen that its X server does not have: Xlib
// then fails the connection as it does a refusal. If so, "screen S, which the X server does not
// have (...)", saying which it has; else "".
std::string MissingScreen(const char* display);

// The window's visual (Visual.cpp).

// Before SDL_Init, when SDL may take the X display named by DISPLAY. SDL (2.26 to SDL3 3.2) asks
// GLX for a DirectColor visual first, for gamma ramps the program never sets: under mutter 43 as
// the X11 window manager, the frame of a DirectColor window is drawn all black, and at depth 16
// SDL's ramp maps black to (0x0820, 0, 0x0820). Where the screen has a TrueColor visual of its
// depth, SDL is told to leave DirectColor out (SDL_VIDEO_X11_NODIRECTCOLOR), so that GLX picks
// the visual it renders to among the TrueColor ones; a user's own SDL_VIDEO_X11_NODIRECTCOLOR,
// or visual hints, still win. False, with SDL's error text naming the display, on a screen of
// depth 8 where X is all that SDL may take: SDL2 cannot draw there, and SDL3 3.2 crashes in its
// clean-up. Nothing is asked of X where SDL_VIDEODRIVER leaves x11 out.
bool ChooseVisual();

// X errors that would otherwise reach Xlib's default handler (Errors.cpp).

// Before SDL_Init: X errors pass through a handler of the program's own, which SDL's handler
// calls in turn. From DestroyingWindows on it drops the one error that SDL's teardown can cause;
// every other error goes on to Xlib's handler, as before.
void GuardTeardownErrors();
// The window is about to go. SDL wakes its own event wait with a message to the window, sent on
// a second connection; the server may take the window's destruction first, and the message then
// fails with BadWindow, reported when SDL closes that connection. Nothing is lost: the window and
// the wait are over. SDL's X11_SendWakeupEvent, 2.26.5 to SDL3 3.4, traps no error there; no
// report found upstream.
void DestroyingWindows();

// SDL brackets the X requests it expects to fail with handlers of its own. One it does not (GLX
// refusing a context when Mesa cannot load its driver, as under a tight address-space limit; Mesa
// 22.3 and 25 with SDL 2.26.5 and SDL3 3.2.10) would reach Xlib's handler. From CatchErrors on an X
// error is kept instead; EndCatchingErrors stops, and gives false, with SDL's error text naming the
// error and its request, when one came on `window`'s connection. While SDL makes the window,
// `goneWindows` drops a BadWindow: SDL3 under kwin_x11 may ask about a window of its own that the
// server no longer has (X_GetWindowAttributes, X_ChangeWindowAttributes; SDL3 3.2.10 under
// kwin_x11, 1 start in about 40; no upstream report found), and goes on as it would under its own
// handler.
// For the renderer, `window` is its window: SDL3 replaces it with one that can take OpenGL, and
// hides and destroys the old one first. Under kwin_x11 6.7.4 the old one may be gone already, not
// by SDL's doing (seen only on a later run on the same server, which takes the ended run's client
// number and so the ids its windows had), and each request SDL makes about it fails with
// BadWindow. Those are dropped once SDL has made the new window; where the renderer is still to
// draw in the old one, its error fails the call as any other does.
void CatchErrors(SDL_Window* window = nullptr);
bool EndCatchingErrors(SDL_Window* window, bool goneWindows = false);

} // namespace x11
