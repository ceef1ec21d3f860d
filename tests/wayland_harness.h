#pragma once

// Runs the real program on a headless sway of its own and looks at its window the way a Wayland
// desktop allows: through sway's IPC (swaymsg) and screenshots taken with grim.

#include "picture.h"
#include "program.h"

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class SwaySession {
public:
    // With `xwayland`, sway also serves X clients through Xwayland. The waits for a program's
    // window take `timeoutScale` times as long: its launcher's (program.h).
    explicit SwaySession(bool xwayland = false, double timeoutScale = 1);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // "" once sway is up; else why it is not.
    const std::string& error() const { return error_; }
    pid_t pid() const { return sway_.pid; }

    // Starts `program` as sway's user, with SDL's `driver`: "wayland" to talk to sway itself,
    // "x11" to go through Xwayland, "" to let SDL choose with both displays given, as a desktop
    // session gives them; with `args`, `environment` and `launcher` as ::Launch takes them.
    Program Launch(const std::string& program, const std::string& driver = "wayland",
                   const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const Launcher& launcher = {});
    // What the program calls its display server, once it has lost it: the X server through
    // Xwayland, else the Wayland compositor; "X server \":1\"", say.
    std::string ServerName(const std::string& driver) const;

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
    // Ends sway with `signal`, and what it started.
    void Stop(int signal);
    // Where sway shows the process's window now; id 0 when it does not.
    Window Lookup(pid_t pid);
    Image Grab(const Window& window);

    std::string error_;
    std::string folder_;     // the caller's: sway's config, the program's copies and its libraries
    std::string runtimeDir_; // sway's XDG_RUNTIME_DIR, which holds its sockets; its user's
    std::string xDisplay_;   // Xwayland's DISPLAY, when asked for
    std::string waylandDisplay_;
    double timeoutScale_;
    Account user_{};
    bool dropPrivileges_ = false;
    Program sway_;
    std::set<std::string> copied_;
};
