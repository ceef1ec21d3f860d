/*
 * Judges by file type alone, through stat() and without opening anything, whether Xlib's read of
 * its cookie file would end.
 */
#include "X11Authority.h"

#include "Quoted.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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
    // stat() follows symbolic links, so a link to a pipe is judged as the pipe.
    if (stat(path.c_str(), &file) != 0) {
        return true; // none: Xlib connects without a cookie
    }
    const bool pipe = S_ISFIFO(file.st_mode);
    // Character device 1:3 is /dev/null on Linux, which ends at once and so passes.
    const bool device = (S_ISCHR(file.st_mode) && file.st_rdev != makedev(1, 3)) ||
                        S_ISBLK(file.st_mode);
    if (!pipe && !device) {
        return true;
    }
    // The variable is named only when it chose the path; otherwise the line shows the path under
    // HOME.
    const std::string named =
        authority != nullptr ? "XAUTHORITY=" + Quoted(authority) : Quoted(path.c_str());
    SDL_SetError("Cannot use the X authority file %s: %s", named.c_str(),
                 pipe ? "a named pipe, which Xlib would wait on for ever"
                      : "a device, which Xlib would read for ever");
    return false;
}
