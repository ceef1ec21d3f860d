#pragma once

// Runs the real program on GNOME Shell as its Wayland session runs it, headless: one virtual
// monitor drawn by the CPU, the shell's own Xwayland, and the program's frame drawn by the
// libdecor plugin that the machine has. The screen is read as the shell composites it, through
// its own screenshot interface; keys come from mutter's remote-desktop keyboard, and mutter's own
// key bindings act on them. Which window is whose, and its title, the shell tells.
//
// The shell runs as the caller. As root it shows a "Logged in as a privileged user" notification
// at the top of the screen, beside the window: the picture is found exactly on the screen, so
// a notification over the window's content fails the test, as it would stand in a user's way.

#include "desktop.h"
#include "picture.h"
#include "program.h"
#include "session_folder.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

struct DBusConnection;
struct DBusMessage;

class GnomeShellDesktop : public Desktop {
public:
    explicit GnomeShellDesktop(const Row& row);
    ~GnomeShellDesktop() override;

    std::string Error() const override { return error_; }
    Program Launch(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& environment = {},
                   const std::string& program = "") override;
    // Whether the shell lists a window of the process within 15 s.
    bool WaitUntilMapped(pid_t pid) override;
    // The picture exactly on the shell's screen, the window's size measured there, and the
    // shell's word for the window's title and for the way it came (a Wayland client, or an X11
    // one through Xwayland).
    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override;
    // Alt+F4 on the remote-desktop keyboard once the window has the focus, as a user waits for
    // it; again while the window stays.
    void Close() override;
    // Ends the shell at once, as a crash would; its Xwayland goes with it.
    void KillServer() override;
    std::string ServerName() const override;
    // The shell and what it started (Xwayland, its helpers).
    std::set<pid_t> ServerProcesses() const override;

private:
    // Starts the session: its folder and buses, the shell, out of its overview; "" once it is
    // up, else why not. EndSession ends all that it started, leaving nothing in /tmp.
    std::string StartSession();
    void EndSession();
    // The process's window as the shell lists it: its title, whether it came through Xwayland
    // and whether it has the keyboard.
    Shown Lookup(pid_t pid);
    // Runs JavaScript in the shell (its Eval, which --unsafe-mode allows); the result as JSON;
    // false when the shell did not run it.
    bool Eval(const std::string& script, std::string& result);
    // The screen as the shell composites it; empty when the shell did not give it.
    Image Screenshot();
    // Keys on mutter's remote-desktop keyboard: each keysym down in turn, then up in reverse.
    bool Type(const std::vector<unsigned>& keysyms);
    // A method call on the session bus: `arguments` appends the call's, `reply` reads the
    // reply's; false when there was no reply, or `reply` found it wrong.
    bool Call(const char* destination, const std::string& path, const char* interface,
              const char* method, const std::function<bool(DBusMessage*)>& arguments,
              const std::function<bool(DBusMessage*)>& reply);

    std::unique_ptr<SessionFolder> session_;
    Program systemBus_;
    Program shell_;
    pid_t shellPid_ = 0;            // which stays once the shell has ended, for what it leaves
    DBusConnection* bus_ = nullptr; // the harness's own connection to the session bus
    std::string error_;
    std::string xDisplay_, xAuthority_; // the shell's Xwayland, as it gives them to its clients
    int shots_ = 0;
    bool x11_ = false; // the window that last showed the picture came through Xwayland
    pid_t shown_ = 0;  // and its process
};
