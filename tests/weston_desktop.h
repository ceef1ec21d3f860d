#pragma once

// Runs the real program on a weston of its own, nested in an Xvfb of its own as a window there,
// as a user runs weston's desktop: its shell, its panel, and the program's frame drawn by the
// libdecor plugin that the machine has. The screen is read where a user sees it, on the Xvfb's
// root window; weston's own debug stream tells where each window is and whose it is.

#include "desktop.h"
#include "picture.h"
#include "program.h"
#include "x_server.h"
#include "x_session.h"

#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class WestonDesktop : public Desktop {
public:
    // weston's rows reach it natively. The waits for a program's window take the row's
    // launcher's timeout scale (program.h).
    explicit WestonDesktop(const Row& row);
    ~WestonDesktop() override;

    // "" once weston is up; else why it is not.
    std::string Error() const override { return error_; }
    // weston, the clients of its own that it started (its shell's panel, its keyboard) and the
    // Xvfb.
    std::set<pid_t> ServerProcesses() const override;

    // Starts `program` on weston with SDL's Wayland driver.
    Program Launch(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const std::string& program = "") override;
    // What the program calls weston once it has lost it: "Wayland compositor \"...\"".
    std::string ServerName() const override;

    bool WaitUntilMapped(pid_t pid) override { return FindWindowOf(pid, 15).found; }
    // Waits for the process's window to show the picture (picture.h) on the screen.
    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override;
    // A user's close: a click on the close button at the right end of the window's title bar.
    void Close() override;
    // Ends weston at once, as a crash would, and waits until it is gone.
    void KillServer() override;

private:
    // A top-level window as weston's scene graph shows it; `found` false when there is none.
    struct Window {
        bool found = false;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0; // its content, in screen coordinates
        // The frame's title bar above the content, where the plugin drew one: its height.
        int titleBar = 0;
    };
    Window FindWindowOf(pid_t pid, double timeoutSeconds);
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
