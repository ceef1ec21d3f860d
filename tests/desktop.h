#pragma once

// A desktop of the table's (rows.h), started anew for one test or one benchmark, on servers of
// its own, so that tests run side by side. Each class that starts one implements this
// interface: XDesktop (x_desktop.h), SwayDesktop, GnomeShellDesktop, and WestonDesktop and
// KWinDesktop (both on NestedDesktop). What each must be told is its row's DesktopSpec (rows.h).

#include "program.h"
#include "rows.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class XSession;

// The rows this build has, from the table and the facts CMake wrote (built_here.txt).
const std::vector<Row>& Rows();
// Those that `keep` keeps.
std::vector<Row> RowsWhere(bool (*keep)(const Row&));
// The row of `rows` that `name` names, or null; `names` gets every row's name, " | " between,
// for a usage line.
const Row* RowNamed(const std::string& name, const std::vector<Row>& rows, std::string& names);

// A window as a desktop shows it: what the checks read once it showed the picture, and what
// each desktop's class reads of it on the way (where it stands, whose it is, how it came).
struct Shown {
    bool found = false;
    std::string title;
    int width = 0, height = 0; // its content, as measured where the desktop shows it
    int x = 0, y = 0;          // where the content stands, in the desktop's screen coordinates
    bool x11 = false;          // it came through an X server: the row's, or a compositor's Xwayland
    bool focused = false;      // it has the keyboard
    int titleBar = 0;          // the height of the frame's title bar above it, where told; else 0
    long id = 0;               // the desktop's own name for it: sway's container, an X window
    pid_t pid = 0;             // its process, where the desktop lists every process's windows
};

class Desktop {
public:
    // Starts the row's desktop; Error() says whether it came up.
    static std::unique_ptr<Desktop> Start(const Row& row);
    virtual ~Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const Row& row() const { return row_; }
    // How many times longer each wait for the program or its desktop takes: the row's
    // launcher's (program.h), 20 under valgrind.
    double timeoutScale() const { return row_.launcher.timeoutScale; }
    // "" once the desktop is up; else why it is not.
    virtual std::string Error() const = 0;

    // Starts `program` (the row's veltrano when empty) with `args`, through the row's launcher,
    // the row's way; `environment` as Launch (program.h) takes it.
    virtual Program Launch(const std::vector<std::string>& args = {},
                           const std::vector<std::string>& environment = {},
                           const std::string& program = "") = 0;
    // Whether the process maps a window within 15 s.
    virtual bool WaitUntilMapped(pid_t pid) = 0;
    // Waits for the process's window to show the exact picture (picture.h), following SDL when
    // it replaces its first window, and checks that it came the row's way; on failure, `found`
    // is false and `report` says why.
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
    virtual unsigned long XWindow() const { return 0; }

    // CpuPercent (cpu.h) of the process and of what the platform adds for it.
    double CpuPercent(pid_t pid, double seconds, double* processes = nullptr) const;

protected:
    explicit Desktop(Row row) : row_(std::move(row)) {}
    // What points the program at a compositor the row's way, as Launch takes changes: `native`
    // reaches the compositor itself, `x` its Xwayland; natively or through Xwayland with SDL's
    // driver named, with both displays and SDL choosing for a session's row.
    std::vector<std::string> DisplaysForTheRow(const std::vector<std::string>& native,
                                               const std::vector<std::string>& x) const;
    // "" when a window came the row's way (`x11`: through Xwayland); else which way it came.
    std::string WayItCame(bool x11) const;
    // The program to start: `program`, or the row's veltrano.
    const std::string& Chosen(const std::string& program) const
    {
        return program.empty() ? row_.veltrano : program;
    }

private:
    Row row_;
};
