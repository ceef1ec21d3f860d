#pragma once

#include <SDL.h>

namespace wayland {

// Waits for the next event as SDL_WaitEvent does: 1 with the event; 0, with SDL's error text
// naming the compositor, once the connection to the compositor has failed. For a window that is
// not on Wayland, SDL_WaitEvent itself.
//
// On Wayland the waiting is the program's own, on SDL's connection: once SDL's own wait wakes,
// SDL hands libdecor the first look, and libdecor's GTK plugin (the default on Debian 13) reads
// the compositor on a connection of GTK's, which ends the whole process with status 1 and no
// line when the compositor has gone. Here the program sees the loss first.
int WaitEvent(SDL_Window* window, SDL_Event* event);

// Wakes that wait, from another thread, once an event it put in SDL's queue is there.
void WakeTheWait();

} // namespace wayland
