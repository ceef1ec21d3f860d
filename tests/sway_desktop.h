#pragma once

// Runs the real program on a headless sway of its own and looks at its window the way a Wayland
// desktop allows: through sway's IPC (swaymsg) and screenshots taken with grim.

#include "desktop.h"
#include "picture.h"
#include "program.h"

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class SwayDesktop : public Desktop {
public:
    // sway serves X clients through Xwayland but for the row that reaches it natively. The
    // waits for a program's window take the row's launcher's timeout scale (program.h).
    explicit SwayDesktop(const Row& row);
    ~SwayDesktop() override;

    // "" once sway is up; else why it is not.
    std::string Error() const override { return error_; }

    // Starts `program` as sway's user, with SDL's driver the row's way: "wayland" to talk to sway
    // itself, "x11" to go through Xwayland, none to let SDL choose with both displays given, as
    // a desktop session gives them.
    Program Launch(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const std::string& program = "") override;
    bool WaitUntilMapped(pid_t pid) override { return FindWindowOf(pid, 15).found; }
    // The shell that sway's tree names tells how the program reached sway: natively, or as an
    // X client; given both displays, SDL chooses, and what it chose names the server it may lose.
    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override;
    // What sway's kill command does, as a user closing the window: a polite close request.
    void Close() override;
    // Ends sway itself at once, as a crash would, and waits until it is gone.
    void KillServer() override;
    // What the program calls its display server, once it has lost it: the X server through
    // Xwayland, else the Wayland compositor; "X server \":1\"", say.
    std::string ServerName() const override;
    // sway, and its Xwayland.
    std::set<pid_t> ServerProcesses() const override;

private:
    // The process's window, once sway shows it.
    Shown FindWindowOf(pid_t pid, double timeoutSeconds);
    // Waits for the process's window to show the picture (picture.h). Returns the window, or
    // one not found and what went wrong in `report`.
    Shown WaitForWindow(pid_t pid, const std::string& name, std::string& report);
    // Ends sway with `signal`, and what it started.
    void Stop(int signal);
    // Where sway shows the process's window now, its content in output coordinates, with sway's
    // id for it; not found when sway does not show it.
    Shown Lookup(pid_t pid);
    Image Grab(const Shown& window);

    std::string error_;
    std::string folder_;     // the caller's: sway's config, the program's copies and its libraries
    std::string runtimeDir_; // sway's XDG_RUNTIME_DIR, which holds its sockets; its user's
    std::string xDisplay_;   // Xwayland's DISPLAY, when asked for
    std::string waylandDisplay_;
    Account user_{};
    bool dropPrivileges_ = false;
    Program sway_;
    std::set<std::string> copied_;
    std::string driver_; // SDL's video driver for the program; "" for SDL's own choice
    std::string chosen_; // where it is "": the driver that the program's window came through
};
