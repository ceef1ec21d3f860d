#pragma once

// A desktop compositor of its own (KDE's KWin, KWinDesktop; weston's desktop, WestonDesktop)
// nested in an Xvfb of its own as a window there, the way a user's session runs it: its runtime
// folder, and with it a D-Bus session bus where the desktop has one (session_folder.h), its own
// Xwayland where it serves X clients, and the program's frame drawn by the libdecor plugin that
// the machine has. The screen is read where a user sees it, on the Xvfb's root window; keys and
// the pointer reach the compositor as a user's would, through XTest. Which window is whose, and
// where it stands, each compositor's class asks it.

#include "desktop.h"
#include "picture.h"
#include "program.h"
#include "session_folder.h"
#include "x_server.h"
#include "x_session.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class NestedDesktop : public Desktop {
public:
    // Before the compositor starts, with the session's folder and the Xvfb's display: what the
    // compositor needs in that folder, and what it adds to its words and environment. False,
    // with `error` saying why, when that cannot be done.
    using Prepare = std::function<bool(const std::string& folder, const std::string& display,
                                       std::vector<std::string>& words,
                                       std::vector<std::string>& environment, std::string& error)>;
    // What a class tells of its compositor.
    struct Compositor {
        std::string name;               // "kwin": names the session's folder and its log
        std::vector<std::string> words; // its command; the first one a program to find on PATH
        std::string socket;             // its Wayland socket, in the session's folder
        bool xwayland = true;           // it serves X clients through an Xwayland of its own
        bool bus = true;                // it wants a session bus
        Prepare prepare = {};
    };
    // Starts the compositor with the session's environment, DISPLAY the Xvfb's, its standard
    // output and error to `name`.log in the session's folder, and waits until its Wayland socket
    // takes connections and, where it has one, its Xwayland has a display.
    NestedDesktop(const Row& row, const Compositor& compositor);
    ~NestedDesktop() override;

    // "" once the compositor is up; else why it is not.
    std::string Error() const override { return error_; }
    // The compositor, what it started (its Xwayland), the bus and the Xvfb.
    std::set<pid_t> ServerProcesses() const override;

    // Starts `program` on the compositor the row's way, once the last program's window is gone.
    Program Launch(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const std::string& program = "") override;
    // The window that shows the picture (WaitForWindow), which must have come the row's way.
    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override;
    // Whether a window of `pid` shows within 15 s: on Xwayland, mapped; natively, the picture
    // on the screen.
    bool WaitUntilMapped(pid_t pid) override;
    // A user's close on KDE: Alt+F4 to the window in front, which is the program's; waits until
    // the picture is gone.
    void Close() override;
    // Ends the compositor at once, as a crash would; its Xwayland goes with it.
    void KillServer() override;
    // What the program calls the server it lost: the compositor, or its Xwayland.
    std::string ServerName() const override;

protected:
    // Waits for `pid`'s window to show the picture (picture.h) on the screen, with its title,
    // the way it came and its size as the compositor shows them; `found` false, and `report`
    // saying why, when it does not.
    virtual Shown WaitForWindow(pid_t pid, const std::string& name, std::string& report) = 0;
    // The session's folder (its runtime folder), the Xvfb, the compositor's window on it, the
    // compositor's Xwayland (null until it has one).
    const std::string& Folder() const;
    XSession& Screen() { return *x_; }
    ::Window CompositorWindow();
    XSession* Xwayland() { return onXwayland_.get(); }
    // For the class's own start-up, once the compositor is up: "" or why it is not.
    std::string error_;

private:
    bool FindXwayland();
    // Where the Xvfb's screen shows the picture exactly; false when it does not.
    bool Locate(const Image& screen, int& x, int& y) const;
    void PressAltF4();
    void ParkPointer();

    std::string socket_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<SessionFolder> session_;
    Program compositor_;
    std::string xwayland_;          // its Xwayland's display, ":N"
    std::string xwaylandAuthority_; // and the cookie file that lets clients in
    std::unique_ptr<XSession> onXwayland_;
    bool x11_ = false; // the window that showed came through Xwayland
};
