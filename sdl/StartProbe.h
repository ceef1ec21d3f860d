#pragma once

// The start-up probe, on Linux: before SDL_Init, the program asks each display that SDL would
// try, as SDL would ask it and in SDL's order, each within a bound, so that a display that would
// hang SDL or crash it gives the error line instead. The policy (which displays, in what order,
// for how long, on what thread) is StartProbe.cpp; the asking itself is x11/Probe.cpp and
// wayland/Probe.cpp, which answer in displays::Answer (Displays.h).
namespace start_probe {

// Asks each display that SDL would try, in SDL's order, with SDL's libraries, each within a
// bound. False, with SDL's error text naming the display and what it did, when SDL would wait
// for ever on it (it takes the connection and does not answer, or not wholly) or crash (a Wayland
// connection that fails as SDL starts; a compositor without a seat, on the SDLs before 2.30.0).
// A display that cannot be reached is SDL's to fail on, as before.
bool DisplaysAnswer();

} // namespace start_probe
