#pragma once

// Runs the real program on KDE's compositor, kwin_wayland, as a Plasma session starts it: through
// kwin_wayland_wrapper, which makes the Wayland and X11 sockets and Xwayland's cookie and hands
// them to kwin, nested in an Xvfb of its own (NestedDesktop), with KWin's own Xwayland and its
// Breeze frames. Which window is whose, its title and where its content is, kwin tells itself:
// a script loaded through its D-Bus scripting interface lists its windows into kwin's log. The
// same ways serve KWin 5 (Debian 12) and KWin 6 (Debian 13); where they differ, the harness
// takes what the running kwin offers.

#include "nested_desktop.h"

#include <ios>
#include <string>
#include <sys/types.h>
#include <vector>

class KWinDesktop : public NestedDesktop {
public:
    explicit KWinDesktop(const Row& row);

    // Alt+F4, once the window that last showed the picture is the active one.
    void Close() override;

protected:
    // Where kwin shows the process's window, read off the Xvfb's screen.
    Shown WaitForWindow(pid_t pid, const std::string& name, std::string& report) override;

private:
    // kwin's windows, now, each with its process, whether it came through Xwayland and whether
    // it is the active one, and its content's place in kwin's coordinates (its size 0 where kwin
    // did not tell it: KWin 5, for an X11 window); none, with `error` saying why, when kwin did
    // not tell.
    std::vector<Shown> Windows(std::string& error);

    // The process's window; `found` false when kwin lists none.
    Shown Lookup(pid_t pid, std::string& error);
    // Turns the window's place into the Xvfb's coordinates, finding the content where kwin did
    // not tell it; false when it cannot.
    bool Place(Shown& window);
    // Runs a script through kwin's scripting interface: `body` reports lines with report(text).
    // Returns those lines, in order; sets `error` when kwin did not run it to its end.
    std::vector<std::string> RunScript(const std::string& body, std::string& error);
    // A call to kwin on the session's bus, dbus-send's `words` after the destination: the
    // reply, "" when the call failed.
    std::string Call(const std::vector<std::string>& words);

    pid_t shownPid_ = 0;         // the process whose window last showed the picture
    int scripts_ = 0;            // the scripts run so far, which name each one
    std::string runPath_;        // where kwin puts a loaded script's object, once one has run
    std::streamoff logRead_ = 0; // how much of kwin's log the scripts have read
};
