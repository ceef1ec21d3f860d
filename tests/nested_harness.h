#pragma once

// Runs the real program on a desktop compositor of its own (GNOME's mutter, KDE's KWin) nested
// in an Xvfb of its own as a window there, the way a user's session runs it: its runtime folder
// and D-Bus session bus (session_folder.h), its own Xwayland, and the program's frame drawn by
// the libdecor plugin that the machine has. The screen is read where a user sees it, on the
// Xvfb's root window, and the picture is found there by its pixels; keys reach the compositor
// as a user's keyboard's would, through XTest.

#include "picture.h"
#include "program.h"
#include "session_folder.h"
#include "x_harness.h"
#include "x_server.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// How the program reaches the compositor.
enum class Way {
    Wayland,  // natively: WAYLAND_DISPLAY and SDL's Wayland driver
    Xwayland, // as an X client of the compositor's Xwayland: DISPLAY and SDL's X11 driver
    Both,     // both displays, as GNOME and KDE sessions set them, and SDL choosing
};

class NestedSession {
public:
    // Starts `compositor` (its words; the first one a program to find on PATH) with the
    // session's environment, DISPLAY the Xvfb's, and waits until its Wayland socket `socket`
    // takes connections and its Xwayland has a display.
    // Before the compositor starts, with the session's folder and the Xvfb's display: what the
    // compositor needs in that folder, and what it adds to its words and environment. False,
    // with `error` saying why, when that cannot be done.
    using Prepare = std::function<bool(const std::string& folder, const std::string& display,
                                       std::vector<std::string>& words,
                                       std::vector<std::string>& environment, std::string& error)>;
    // The compositor's standard output and error go to `name`.log in the session's folder.
    NestedSession(const std::string& name, const std::vector<std::string>& compositor,
                  const std::string& socket, double timeoutScale = 1, const Prepare& prepare = {});
    virtual ~NestedSession();
    NestedSession(const NestedSession&) = delete;
    NestedSession& operator=(const NestedSession&) = delete;

    // "" once the compositor is up; else why it is not.
    const std::string& error() const { return error_; }
    // The compositor, what it started (its Xwayland), the bus and the Xvfb.
    std::set<pid_t> Processes() const;

    // Starts `program` on the compositor the `way` given; `args`, `environment` and `launcher` as
    // ::Launch takes them. Natively, libwayland's trace of the program's requests goes to a file
    // of the session's, where Title finds what the program named its window.
    Program Launch(const std::string& program, Way way, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const Launcher& launcher);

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
    virtual Window WaitForPictureOf(pid_t pid, const std::string& name, std::string& report);
    // Whether a window of `pid` shows within `timeoutSeconds`: on Xwayland, mapped; natively,
    // the picture on the screen.
    bool WaitUntilMapped(pid_t pid, double timeoutSeconds);
    // A user's close on GNOME and KDE alike: Alt+F4 to the window in front, which is the
    // program's; waits until the picture is gone.
    virtual void Close();
    // Ends the compositor at once, as a crash would; its Xwayland goes with it.
    void KillCompositor();
    // What the program calls the server it lost: the compositor, or its Xwayland.
    std::string ServerName(bool x11) const;

protected:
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
};
