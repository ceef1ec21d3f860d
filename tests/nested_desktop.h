#pragma once

// Runs the real program on a desktop compositor of its own (KDE's KWin, KWinDesktop) nested
// in an Xvfb of its own as a window there, the way a user's session runs it: its runtime folder
// and D-Bus session bus (session_folder.h), its own Xwayland, and the program's frame drawn by
// the libdecor plugin that the machine has. The screen is read where a user sees it, on the
// Xvfb's root window, and the picture is found there by its pixels; keys reach the compositor
// as a user's keyboard's would, through XTest.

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
    // Starts `compositor` (its words; the first one a program to find on PATH) for `row`, with
    // the session's environment, DISPLAY the Xvfb's, and waits until its Wayland socket
    // `socket` takes connections and its Xwayland has a display.
    // Before the compositor starts, with the session's folder and the Xvfb's display: what the
    // compositor needs in that folder, and what it adds to its words and environment. False,
    // with `error` saying why, when that cannot be done.
    using Prepare = std::function<bool(const std::string& folder, const std::string& display,
                                       std::vector<std::string>& words,
                                       std::vector<std::string>& environment, std::string& error)>;
    // The compositor's standard output and error go to `name`.log in the session's folder.
    // The waits for a program's window take the row's launcher's timeout scale (program.h).
    NestedDesktop(const Row& row, const std::string& name,
                  const std::vector<std::string>& compositor, const std::string& socket,
                  const Prepare& prepare = {});
    ~NestedDesktop() override;

    // "" once the compositor is up; else why it is not.
    std::string Error() const override { return error_; }
    // The compositor, what it started (its Xwayland), the bus and the Xvfb.
    std::set<pid_t> ServerProcesses() const override;

    // Starts `program` on the compositor the row's way. Natively, libwayland's trace of the
    // program's requests goes to a file of the session's, where the title is found.
    Program Launch(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const std::string& program = "") override;
    // The window that shows the picture (WaitForWindow), which must have come the row's way.
    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override;
    // Whether a window of `pid` shows within 15 s: on Xwayland, mapped; natively, the picture
    // on the screen.
    bool WaitUntilMapped(pid_t pid) override;
    // A user's close on GNOME and KDE alike: Alt+F4 to the window in front, which is the
    // program's; waits until the picture is gone.
    void Close() override;
    // Ends the compositor at once, as a crash would; its Xwayland goes with it.
    void KillServer() override;
    // What the program calls the server it lost: the compositor, or its Xwayland.
    std::string ServerName() const override;

protected:
    // What the window shows, once it shows it.
    struct Window {
        bool found = false;
        std::string title;
        bool x11 = false; // it came through Xwayland
        int width = 0, height = 0;
    };
    // Waits for `pid`'s window to show the picture (picture.h) on the screen, and reads its title
    // where the program gave it: its X window's name through Xwayland, else its request to the
    // compositor. The picture's place is where the screen shows it exactly; the window ends
    // there when the row and the column beyond are not all black (a frame, a shadow, the desktop).
    virtual Window WaitForWindow(pid_t pid, const std::string& name, std::string& report);
    // The session's folder (its runtime folder), the Xvfb, the compositor's window on it, the
    // compositor's Xwayland (null until it has one), and the waits' scale.
    const std::string& Folder() const;
    XSession& Screen() { return *x_; }
    ::Window CompositorWindow();
    XSession* Xwayland() { return onXwayland_.get(); }
    double timeoutScale() const { return timeoutScale_; }

private:
    bool FindXwayland();
    // Where the Xvfb's screen shows the picture exactly; false when it does not.
    bool Locate(const Image& screen, int& x, int& y) const;
    void PressAltF4();
    void ParkPointer();

    double timeoutScale_;
    std::string socket_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<SessionFolder> session_;
    std::string error_;
    Program compositor_;
    std::string xwayland_;          // its Xwayland's display, ":N"
    std::string xwaylandAuthority_; // and the cookie file that lets clients in
    std::unique_ptr<XSession> onXwayland_;
    int launches_ = 0;
    std::string trace_; // the last native launch's trace
    bool x11_ = false;  // the window that showed came through Xwayland
};
