#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// What the parts of the platform policy say about displays: the user's settings that choose one
// (DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER), read as SDL reads them and named as the error
// lines name them, and what a display did when the start-up probe asked it. Inline: the parts
// that ask the display server (x11/, wayland/) are a library of their own, which the benchmark
// links alone.
namespace displays {

// What a display server did when the program connected to it before SDL would, as SDL would
// (x11::Answers, wayland::Answers; StartProbe.cpp bounds and reads them).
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

// `NAME="value"` for a display variable that is set; empty when it is unset or empty.
inline std::string Shown(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? "" : name + ("=" + Quoted(value));
}

// True when `driver` is one of the comma-separated names in `requested` (SDL_VIDEODRIVER).
// SDL matches those names without regard to case, and so does this.
inline bool IsNamed(const char* requested, std::string_view driver)
{
    if (requested == nullptr) {
        return false;
    }
    // Compared as terminated strings: a view's data() does not end where the view does.
    const std::string wanted(driver);
    for (std::string_view rest(requested);;) {
        const std::size_t comma = rest.find(',');
        if (SDL_strcasecmp(std::string(rest.substr(0, comma)).c_str(), wanted.c_str()) == 0) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(comma + 1);
    }
}

} // namespace displays
