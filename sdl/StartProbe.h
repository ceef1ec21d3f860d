#pragma once

#include <cstdint>
#include <string>

// The start-up probe, on Linux: before SDL_Init, the program asks each display that SDL would
// try, as SDL would ask it and in SDL's order, each within a bound, so that a display that would
// hang SDL or crash it gives the error line instead. The policy (which displays, in what order,
// for how long, on what thread) is StartProbe.cpp; the asking itself is x11/Probe.cpp and
// wayland/Probe.cpp.
namespace start_probe {

// What a display server did when the program connected to it before SDL would, as SDL would.
struct Answer {
    enum class Kind : std::uint8_t {
        Unreachable, // no server there, or it turned the program away: SDL goes on to another
        Answered,    // a server that SDL can use
        Silent,      // took the connection, and gave no whole answer within the bound
        Broke,       // failed the connection (closed it, or spoke nonsense): `why` says how
        NoSeat,      // a Wayland compositor without a seat (wl_seat)
    };
    Kind kind = Kind::Unreachable;
    std::string why;
};

// Asks each display that SDL would try, in SDL's order, with SDL's libraries, each within a
// bound. False, with SDL's error text naming the display and what it did, when SDL would wait
// for ever on it (it takes the connection and does not answer, or not wholly) or crash (a Wayland
// connection that fails as SDL starts; a compositor without a seat, on the SDLs before 2.30.0).
// A display that cannot be reached is SDL's to fail on, as before.
bool DisplaysAnswer();

} // namespace start_probe
