#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>

// The program's own platform policy: what it asks of SDL and of the system beyond passing calls
// through. CSDL calls these points and nothing else does. Each platform defines them in one file
// (PlatformLinux.cpp, PlatformWindows.cpp), which reads as that platform's whole policy; the
// parts it joins live in a folder per window system (x11/, wayland/) and one for what every
// POSIX system shares (posix/). The build picks the files.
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
// back as if all went well, when the display fails meanwhile. EndMaking, once the call has
// returned (`window` is the call's result, null or not, for the window; the renderer's window
// for the renderer): false, with SDL's error text set, when the display was lost or reported an
// error meanwhile. StartMaking takes the renderer's window, null for the window's own making.
enum class Making : std::uint8_t { Window, Renderer };
void StartMaking(SDL_Window* window = nullptr);
bool EndMaking(Making what, SDL_Window* window);
void BeforeDestroyWindow(const SDL_Window* window);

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

// What the parts share.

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

// `value` in quotes, with control characters shown as '?', so that an error line that names a
// display stays one line whatever the user's variable holds.
inline std::string Quoted(const char* value)
{
    std::string text = std::string("\"") + value + "\"";
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return text;
}

} // namespace platform
