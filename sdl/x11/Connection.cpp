/*
 * Judges the X authority file by its type before Xlib opens it, tells a server that refuses from
 * one that is absent by speaking the X set-up on a plain socket, and passes a lost connection to
 * the callback in `failNow`, the one state kept here. The file check and the loss leave their
 * reason in SDL's error text; the refusal check gives only its bool.
 */
#include "X11.h"

#include "Displays.h"

#include <X11/Xlib.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using displays::Quoted;

void (*failNow)() = nullptr;

// Xlib ends the process itself once an IO error handler returns, so `failNow` has to end it first.
int ReportLostServer(Display* display)
{
    SDL_SetError("Lost the connection to the X server %s", Quoted(DisplayString(display)).c_str());
    failNow();
    return 0; // not reached
}

// A connected socket to the local X server number `number`, or -1. Like Xlib, it tries the
// abstract name first, then the file.
int ConnectToXServer(std::string_view number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    // With `lead` 1 the first byte of sun_path stays zero, which makes the name abstract on Linux;
    // 0 gives the file.
    for (const std::size_t lead : {1, 0}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (lead + path.size() >= sizeof address.sun_path) {
            return -1;
        }
        std::memcpy(address.sun_path + lead, path.data(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // An abstract name is every byte up to this length, so the unused rest of sun_path must
        // not count: for number 5, 2 + 1 + 17 = 20 bytes.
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

} // namespace

bool x11::AuthorityFileEnds()
{
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY"); // Xlib takes it whenever set, even to ""
    const char* home = std::getenv("HOME");
    if (display == nullptr || *display == '\0' || (authority == nullptr && home == nullptr)) {
        return true;
    }
    const std::string path = authority != nullptr ? authority : std::string(home) + "/.Xauthority";
    struct stat file {};
    // stat does not open the file, so a named pipe does not block it.
    if (stat(path.c_str(), &file) != 0) {
        return true; // none: Xlib connects without a cookie
    }
    const bool pipe = S_ISFIFO(file.st_mode);
    const bool device =
        (S_ISCHR(file.st_mode) && file.st_rdev != makedev(1, 3)) || S_ISBLK(file.st_mode);
    if (!pipe && !device) {
        return true;
    }
    const std::string named =
        authority != nullptr ? "XAUTHORITY=" + Quoted(authority) : Quoted(path.c_str());
    SDL_SetError("Cannot use the X authority file %s: %s", named.c_str(),
                 pipe ? "a named pipe, which Xlib would wait on for ever"
                      : "a device, which Xlib would read for ever");
    return false;
}

bool x11::RefusesUnauthorised(const char* display)
{
    std::string_view name(display);
    if (name.rfind("unix:", 0) == 0) {
        // Keeps the colon: "unix:5" becomes ":5".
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
    // ":5.0" passes and asks server 5; ":" and ":5x" do not.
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
    // Each step runs only if the one before succeeded, so a server silent for 2 seconds, or one
    // that hangs up without a byte, counts as not refusing.
    const bool refused = send(fd, setup, sizeof setup, MSG_NOSIGNAL) == sizeof setup &&
                         poll(&ready, 1, 2000) == 1 && read(fd, &answer, 1) == 1 && answer != 1;
    close(fd);
    return refused;
}

void x11::OnLostServer(void (*fail)())
{
    failNow = fail;
    XSetIOErrorHandler(ReportLostServer);
}
