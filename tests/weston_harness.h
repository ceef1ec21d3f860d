#pragma once

// Runs the real program on a weston of its own, nested in an Xvfb of its own as a window there,
// as a user runs weston's desktop: its shell, its panel, and the program's frame drawn by the
// libdecor plugin that the machine has. The screen is read where a user sees it, on the Xvfb's
// root window; weston's own debug stream tells where each window is and whose it is.

#include "picture.h"
#include "program.h"
#include "x_harness.h"
#include "x_server.h"

#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class WestonSession {
public:
    explicit WestonSession(double timeoutScale = 1);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // "" once weston is up; else why it is not.
    const std::string& error() const { return error_; }
    pid_t pid() const { return weston_.pid; }
    // weston and the clients of its own that it started (its shell's panel, its keyboard).
    std::set<pid_t> Processes() const;

    // Starts `program` on weston with SDL's Wayland driver; `args`, `environment` and `launcher`
    // as ::Launch takes them.
    Program Launch(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const Launcher& launcher);
    // What the program calls weston once it has lost it: "Wayland compositor \"...\"".
    std::string ServerName() const;

    // A top-level window as weston's scene graph shows it; `found` false when there is none.
    struct Window {
        bool found = false;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0; // its content, in screen coordinates
        // The frame's title bar above the content, where the plugin drew one: its height.
        int titleBar = 0;
    };
    Window FindWindowOf(pid_t pid, double timeoutSeconds);
    // Waits for the process's window to show the picture (picture.h) on the screen.
    Window WaitForPictureOf(pid_t pid, const std::string& name, std::string& report);
    // A user's close: a click on the close button at the right end of the window's title bar.
    void Close();
    // Ends weston at once, as a crash would, and waits until it is gone.
    void KillCompositor();

private:
    Window Lookup(pid_t pid);
    // The pointer leaves weston's output and comes back to (x, y), as a user's would.
    void PointerTo(int x, int y);
    void ParkPointer();
    // Until weston shows its pointer at (x, y), over the shown window's frame; at most 2 s.
    void WaitForPointerAt(int x, int y);

    std::unique_ptr<XServer> server_;
    std::unique_ptr<XSession> x_;
    std::string error_;
    std::string runtimeDir_; // weston's XDG_RUNTIME_DIR, which holds its socket
    double timeoutScale_;
    Program weston_;
    Window shown_; // the window that last showed the picture, and its process
    pid_t shownPid_ = 0;
};
