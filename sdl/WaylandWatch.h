#pragma once

namespace wayland {

// Watches the compositor while SDL makes the window or its renderer on Wayland: should the
// compositor go meanwhile, `fail` ends the program with the lost-compositor line. SDL's window
// creation (2.26, 2.32, and SDL3 3.2 under sdl2-compat) waits for the compositor's first
// configure in a loop that takes no notice of a failed dispatch: once the compositor has gone,
// libwayland answers each dispatch at once with -1, and the loop spins for ever. The watch
// sleeps on a connection of its own in poll(), asking for nothing but the hang-up, so it costs no
// CPU while the call goes well. Does nothing on other video drivers.
void WatchWhileMaking(void (*fail)());
// Ends the watch, once the call it watched has returned: false, with SDL's error text naming the
// compositor, when it was lost meanwhile (the call may have failed for that, in its own words, or
// come back as the compositor went). True where nothing was watched.
bool StopWatching();

} // namespace wayland
