#include "X11.h"

#include <X11/Xlib.h>

#include <cctype>
#include <cstdlib>
#include <string>

displays::Answer x11::Answers(const char* display)
{
    // Xlib itself, as SDL will call it: the same name, cookie and ways of reaching the server.
    Display* connection = XOpenDisplay(display);
    if (connection == nullptr) {
        return {};
    }
    XCloseDisplay(connection);
    return {displays::Answer::Kind::Answered, ""};
}

std::string x11::MissingScreen(const char* display)
{
    const std::string name(display);
    const std::size_t colon = name.rfind(':');
    const std::size_t dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || dot == std::string::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
        dot + 1 + 4 < name.size()) {
        return "";
    }
    const int screen = std::atoi(name.c_str() + dot + 1);
    // Xlib turns a screen the server lacks into a failed XOpenDisplay, as it does a refusal.
    Display* server = XOpenDisplay(name.substr(0, dot).c_str());
    if (server == nullptr) {
        return "";
    }
    const int screens = ScreenCount(server);
    XCloseDisplay(server);
    if (screen < screens) {
        return "";
    }
    return "screen " + std::to_string(screen) + ", which the X server does not have (it has " +
           (screens == 1 ? std::string("screen 0 only")
                         : "screens 0 to " + std::to_string(screens - 1)) +
           ")";
}
