#pragma once

#include "Displays.h"

#include <SDL.h>

struct wl_display;

// A Wayland compositor that goes away. SDL's Wayland driver turns a failed connection into its quit
// event, the same as a user's close (SDL 2.26 to 3.4, by design), or does not notice it; here the
// program sees the loss wherever it stands, and names it: while SDL makes the window or its
// renderer (the watch, Watch.cpp), while the program waits for events (its own wait, Wait.cpp),
// and in the quit event (Lost.cpp, which words the loss for all three). SDL3's configure nudge,
// which runs on the watch's thread, has a file of its own (ConfigureNudge.cpp).
namespace wayland {

// The loss, told and worded (Lost.cpp).

// `window`'s connection to the compositor; null when there is no window, or it is not on Wayland.
wl_display* DisplayOf(SDL_Window* window);
// Whether the connection `display` has failed; if so, SDL's error text names the compositor and
// the system's reason. The one place that words a lost compositor.
bool ConnectionLost(wl_display* display);
// Whether `window`'s connection to the Wayland compositor has failed, worded as above. False for
// a working connection and for windows on other displays.
bool Lost(SDL_Window* window);

// The compositor watch (Watch.cpp).

// Watches the compositor from the making of the window until the program ends by its own will:
// should the compositor go meanwhile, `fail` ends the program with the lost-compositor line,
// from the watch's own thread, whatever SDL and libdecor are doing on the main one. For two
// traps that no return value of SDL's reports:
// - SDL's window creation (2.26.5, 2.32.x, and SDL3 3.2.10 under sdl2-compat) waits for the
//   compositor's first configure in a loop that takes no notice of a failed dispatch: once the
//   compositor has gone, libwayland answers each dispatch at once with -1, and the loop spins
//   for ever. Mended in SDL3 3.4.0 (SDL commit f6a05121ec), not in SDL2.
// - libdecor's GTK plugin (0.2.5, Debian testing) dispatches, from every SDL_PollEvent, with
//   `while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);`: once the
//   connection has failed with events still queued, each dispatch returns -1 and leaves them
//   there, and the loop spins for ever. No upstream report found.
// The watch sleeps on a connection of its own in poll(), asking for nothing but the hang-up, so
// it costs no CPU while the compositor stays. Once the watch runs, later calls do nothing. Does
// nothing on other video drivers.
void WatchTheCompositor(void (*fail)());
// Once a call that the watch saw through (the making of the window or of its renderer) has
// returned: false, with SDL's error text naming the compositor, when it was lost meanwhile (the
// call may have failed for that, in its own words, or come back as the compositor went). True
// where nothing is watched.
bool KeptSoFar();
// Ends the watch, as the program ends by a user's close or a quit signal: from then on the
// compositor may go. False, with SDL's error text naming the compositor, when it was lost first.
// True where nothing was watched.
bool StopWatching();

// The program's own wait (Wait.cpp).

// Waits for the next event as SDL_WaitEvent does: 1 with the event; 0, with SDL's error text
// naming the compositor, once the connection to the compositor has failed. For a window that is
// not on Wayland, SDL_WaitEvent itself.
//
// On Wayland the waiting is the program's own, on SDL's connection: once SDL's own wait wakes,
// SDL hands libdecor the first look, and libdecor's GTK plugin (0.2.2, the default on Debian 13)
// reads the compositor on a connection of GTK's, and GTK 3 ends the whole process with status 1
// and no line when the compositor has gone (seen on weston 14.0.2; no upstream report found).
// Here the program sees the loss first.
int WaitEvent(SDL_Window* window, SDL_Event* event);
// Wakes that wait, from another thread, once an event it put in SDL's queue is there.
void WakeTheWait();

// The start-up probe's asking of the compositor (Probe.cpp).

// Before SDL: what the compositor that SDL would reach (WAYLAND_DISPLAY, else "wayland-0") does
// on a connection of the program's own, the globals it offers included. Never comes back from one
// that does not answer: libwayland's roundtrip has no time limit; the start-up probe
// (StartProbe.cpp) bounds it. SDL crashes on a connection that fails while it starts (SDL 2.26.5,
// and SDL3 3.2.10 under sdl2-compat in Wayland_InitMouse, wl_compositor_create_surface(NULL)).
displays::Answer Answers();

} // namespace wayland
