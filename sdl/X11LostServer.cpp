/*
 * Routes Xlib's fatal I/O error, through its process-wide handler, to the caller's `fail`.
 */
#include "X11LostServer.h"

#include "Quoted.h"

#include <SDL.h>
#include <X11/Xlib.h>

namespace {

void (*failNow)() = nullptr;

int ReportLostServer(Display* display)
{
    SDL_SetError("Lost the connection to the X server %s", Quoted(DisplayString(display)).c_str());
    failNow();
    return 0; // not reached
}

} // namespace

void x11::OnLostServer(void (*fail)())
{
    // Set before the handler is installed, which calls it without a null test.
    failNow = fail;
    XSetIOErrorHandler(ReportLostServer);
}
