#include "Connection.h"

#ifndef _WIN32

#include <SDL_syswm.h>
#include <X11/Xproto.h>
#include <wayland-client-core.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The X connection of `window`, or null when it is not an X window.
Display* XDisplayOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) == SDL_FALSE ||
        info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

// A connected socket to the local X server number `number`, or -1. Like Xlib, it tries the
// abstract name first, then the file.
int ConnectToXServer(std::string_view number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    for (const std::size_t lead : {1, 0}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (lead + path.size() >= sizeof address.sun_path) {
            return -1;
        }
        std::memcpy(address.sun_path + lead, path.data(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + lead + path.size());
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    return -1;
}

int (*xlibErrorHandler)(Display*, XErrorEvent*) = nullptr;
bool windowsGoing = false;

int HandOnXError(Display* display, XErrorEvent* error)
{
    if (windowsGoing && error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return xlibErrorHandler != nullptr ? xlibErrorHandler(display, error) : 0;
}

XErrorEvent caughtError;
bool errorCaught = false;
int (*handlerBefore)(Display*, XErrorEvent*) = nullptr;

// cppcheck-suppress [constParameter, constParameterCallback] ; its type is Xlib's XErrorHandler
int KeepXError(Display* /*display*/, XErrorEvent* error)
{
    if (!errorCaught) {
        caughtError = *error;
        errorCaught = true;
    }
    return 0;
}

// The request's name as Xlib's own message gives it: "X_GLXCreateContext", or its numbers.
std::string RequestName(Display* display, const XErrorEvent& error)
{
    std::string key = std::to_string(error.request_code);
    if (error.request_code >= 128) { // an extension's: its name and minor number
        int count = 0;
        char** names = XListExtensions(display, &count);
        for (int i = 0; i < count; ++i) {
            int major = 0, event = 0, firstError = 0;
            if (XQueryExtension(display, names[i], &major, &event, &firstError) != 0 &&
                major == error.request_code) {
                key = std::string(names[i]) + "." + std::to_string(error.minor_code);
            }
        }
        if (names != nullptr) {
            XFreeExtensionList(names);
        }
    }
    char name[128] = "";
    XGetErrorDatabaseText(display, "XRequest", key.c_str(), key.c_str(), name, sizeof name);
    return name;
}

void (*reportLostX)(const char*) = nullptr;

int OnXConnectionLost(Display* display)
{
    reportLostX(DisplayString(display));
    return 0; // not reached: the report ends the process
}

} // namespace

namespace connection {

bool RefusesUnauthorised(const char* display)
{
    std::string_view name(display);
    if (name.rfind("unix:", 0) == 0) {
        name.remove_prefix(4);
    }
    if (name.empty() || name.front() != ':') {
        return false;
    }
    name.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])) != 0) {
        ++digits;
    }
    if (digits == 0 || (digits < name.size() && name[digits] != '.')) {
        return false;
    }
    const int fd = ConnectToXServer(name.substr(0, digits));
    if (fd < 0) {
        return false;
    }
    // The X protocol's connection set-up, little-endian, version 11.0, with no authorisation.
    // The first byte of the answer is 1 for success, 0 for failure, 2 for "authenticate".
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char answer = 1;
    pollfd ready{fd, POLLIN, 0};
    const bool refused = send(fd, setup, sizeof setup, MSG_NOSIGNAL) == sizeof setup &&
                         poll(&ready, 1, 2000) == 1 && read(fd, &answer, 1) == 1 && answer != 1;
    close(fd);
    return refused;
}

void GuardXErrors()
{
    xlibErrorHandler = XSetErrorHandler(HandOnXError);
}

void DestroyingWindows()
{
    windowsGoing = true;
}

void CatchXErrors()
{
    errorCaught = false;
    handlerBefore = XSetErrorHandler(KeepXError);
}

std::string TakeXError(SDL_Window* window)
{
    if (Display* display = XDisplayOf(window)) {
        XSync(display, False); // errors of requests still on their way
    }
    XSetErrorHandler(handlerBefore);
    if (!errorCaught) {
        return "";
    }
    errorCaught = false;
    char text[256] = "";
    XGetErrorText(caughtError.display, caughtError.error_code, text, sizeof text);
    return std::string("X error ") + text + " from " + RequestName(caughtError.display, caughtError);
}

void OnLostXConnection(void (*report)(const char* what))
{
    reportLostX = report;
    XSetIOErrorHandler(OnXConnectionLost);
}

std::string WaylandFailure(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) == SDL_FALSE ||
        info.subsystem != SDL_SYSWM_WAYLAND) {
        return "";
    }
    const int error = wl_display_get_error(info.info.wl.display);
    return error == 0 ? "" : std::strerror(error);
}

} // namespace connection

#endif
