#pragma once

// The desktops that the program is tested and measured on, from one table: X11 under a window
// manager (openbox; GNOME's, KDE's and Xfce's compositing ones), Wayland and Xwayland on a
// compositor (sway; GNOME's mutter; KDE's kwin_wayland), weston's desktop, the Windows build
// under wine, and X11 with the program under valgrind; where configured, the same Linux rows
// again on SDL2 on SDL3. Each is started anew for one test or one benchmark, on servers of its own, so that
// tests run side by side.

#include "program.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class XSession;

// The display server of a row, started anew for each test.
enum class Server {
    X11,      // an Xvfb of its own under openbox
    Wayland,  // a headless sway of its own, the program on it natively
    Xwayland, // the same, the program on it through sway's Xwayland
    Weston,   // weston's desktop, nested in an Xvfb of its own, the program on it natively
    Session,  // sway with Xwayland, the program given both displays as a GNOME or KDE session
              // gives them (DISPLAY and WAYLAND_DISPLAY), and SDL choosing its driver
    Mutter,         // GNOME's mutter nested in an Xvfb of its own, the program on it natively
    MutterXwayland, // the same, the program through mutter's Xwayland
    MutterSession,  // the same, both displays given, as GNOME gives them, and SDL choosing
    KWinX11,        // an Xvfb of its own under kwin_x11, KDE's compositing X11 window manager
    Xfwm4,          // the same under xfwm4, Xfce's, with its compositor on
    KWin,           // KDE's kwin_wayland nested in an Xvfb of its own, the program on it natively
    KWinXwayland,   // the same, the program through kwin's Xwayland
    KWinSession,    // the same, both displays given, as Plasma gives them, and SDL choosing
};

// One row of the table.
struct DesktopKind {
    std::string name; // as tests and the benchmark name it: "X11", "Wayland", "Wine", ...
    Server server = Server::X11;
    std::string veltrano; // the program, and the floor program that the benchmark sets beside it
    std::string floor;
    Launcher launcher;      // how both are started
    std::string winePrefix; // with wine: the prefix, whose processes count as the program's
    bool linuxBuild = true; // the Linux build: it takes quit signals and names a lost display
    bool sdl3 = false;      // the Linux build on SDL2 on SDL3 (sdl2-compat), the launcher's
                            // libraries, in place of the system's SDL2
    bool everyTest = true;  // false: only the whole run, which takes long enough there
    bool stress = true;     // the stress tests too: under wine they would hold the prefix for
                            // longer than all the other tests take together
};

// Every desktop this build has: wine's and valgrind's rows only where they were configured.
const std::vector<DesktopKind>& Desktops();
// Those that `keep` keeps.
std::vector<DesktopKind> DesktopsWhere(bool (*keep)(const DesktopKind&));

// What a window showed once it showed the picture.
struct Shown {
    bool found = false;
    std::string title;
    int width = 0;
    int height = 0;
};

class Desktop {
public:
    // Starts that desktop's servers; Error() says whether they came up.
    static std::unique_ptr<Desktop> Start(const DesktopKind& kind);
    virtual ~Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const DesktopKind& kind() const { return kind_; }
    // "" once the desktop is up; else why it is not.
    virtual std::string Error() const = 0;

    // Starts `program` (the kind's veltrano when empty) with `args`, through the kind's launcher;
    // `environment` as Launch (program.h) takes it.
    virtual Program Launch(const std::vector<std::string>& args = {},
                           const std::vector<std::string>& environment = {},
                           const std::string& program = "") = 0;
    // Whether the process maps a window within 15 s.
    virtual bool WaitUntilMapped(pid_t pid) = 0;
    // Waits for the process's window to show the exact picture (picture.h), following SDL when
    // it replaces its first window; on failure, `found` is false and `report` says why.
    virtual Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) = 0;
    // Asks that window to close as a user does: through the window manager or the compositor.
    virtual void Close() = 0;
    // Ends the display server at once, as a crash would.
    virtual void KillServer() = 0;
    // What the program calls that server once it has lost it: "X server \":3\"", say.
    virtual std::string ServerName() const = 0;
    // The processes of the display server and its window manager, as they stand now.
    virtual std::set<pid_t> ServerProcesses() const = 0;
    // On an X server of its own: the session, and the window that last showed the picture, for
    // what a user does to a window there. Null on a compositor.
    virtual XSession* X() { return nullptr; }
    virtual unsigned long Window() const { return 0; }

    // CpuPercent (cpu.h) of the process and of what the platform adds for it.
    double CpuPercent(pid_t pid, double seconds, double* processes = nullptr) const;

protected:
    explicit Desktop(DesktopKind kind) : kind_(std::move(kind)) {}
    // The program to start: `program`, or the kind's veltrano.
    const std::string& Chosen(const std::string& program) const
    {
        return program.empty() ? kind_.veltrano : program;
    }

private:
    DesktopKind kind_;
};
