#pragma once

// Runs the real program on a headless sway of its own and looks at its window the way a Wayland
// desktop allows: through sway's IPC (swaymsg) and screenshots taken with grim.
// Every timeout below is multiplied by VELTRANO_TIMEOUT_SCALE when that is set.

#include "picture.h"
#include "program.h"

#include <set>
#include <string>
#include <sys/types.h>

class SwaySession {
public:
    // With `xwayland`, sway also serves X clients through Xwayland.
    explicit SwaySession(bool xwayland = false);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // "" once sway is up; else why it is not.
    const std::string& error() const { return error_; }

    // Starts `program` as sway's user, with SDL's `driver`: "wayland" to talk to sway itself,
    // "x11" to go through Xwayland.
    Program Launch(const std::string& program, const std::string& driver = "wayland");

    // A window as sway's tree shows it; `id` 0 when there is none.
    struct Window {
        long id = 0;
        std::string title;
        std::string shell; // "xdg_shell" for a Wayland client, "xwayland" for an X client
        int x = 0, y = 0, width = 0, height = 0; // its content, in output coordinates
    };
    // The process's window, once sway shows it.
    Window FindWindowOf(pid_t pid, double timeoutSeconds);
    // Waits for the process's window to show the picture (picture.h). Returns the window, or
    // one with id 0 and what went wrong in `report`.
    Window WaitForPictureOf(pid_t pid, const std::string& name, std::string& report);
    // What sway's kill command does, as a user closing the window: a polite close request.
    void Close();
    // Ends sway itself at once, as a crash would, and waits until it is gone.
    void KillCompositor();

private:
    // Where sway shows the process's window now; id 0 when it does not.
    Window Lookup(pid_t pid);
    Image Grab(const Window& window);

    std::string error_;
    std::string folder_;     // the caller's: sway's config and the program's copies
    std::string runtimeDir_; // sway's XDG_RUNTIME_DIR, which holds its sockets; its user's
    std::string xDisplay_;   // Xwayland's DISPLAY, when asked for
    Account user_{};
    bool dropPrivileges_ = false;
    Program sway_;
    std::set<std::string> copied_;
};
