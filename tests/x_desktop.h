#pragma once

// An X11 desktop: an Xvfb of its own (or a real Xorg, where the row's desktop wants one), with a
// cookie, under the row's window manager (by itself, or in a session of its own, a bus and a
// home, as GNOME, KDE and Xfce run theirs: the row says which), looked at through an XSession;
// with a wine prefix, that prefix's wine session on it, which this desktop holds alone while it
// lasts.

#include "desktop.h"
#include "session_folder.h"
#include "x_server.h"
#include "x_session.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class XDesktop : public Desktop {
public:
    explicit XDesktop(const Row& row);
    ~XDesktop() override;

    std::string Error() const override { return error_; }
    Program Launch(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment,
                   const std::string& program) override;
    bool WaitUntilMapped(pid_t pid) override;
    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override;
    // As the row's desktop closes a window: through the window manager (_NET_CLOSE_WINDOW), or
    // with its kill command, as its users do.
    void Close() override;
    // The session goes first: Xlib ends a process whose connection breaks.
    void KillServer() override;
    std::string ServerName() const override;
    // The server, the window manager and what it started, and the session's bus.
    std::set<pid_t> ServerProcesses() const override;
    XSession* X() override { return x_.get(); }
    unsigned long XWindow() const override { return window_; }

private:
    // The row's launcher, with this server in the environment before the launcher's own.
    Launcher Through() const;
    // A tool (wine's, the kill command) with the launcher's environment; whether it ended with
    // status 0 in time.
    bool Run(const std::vector<std::string>& words, double timeoutSeconds = 30);
    void StartWine();
    void StopWine();

    XServer server_;
    std::unique_ptr<SessionFolder> session_;
    std::vector<std::string> own_;
    std::vector<std::string> kill_; // the desktop's kill command, found on PATH
    Program manager_;
    std::unique_ptr<XSession> x_;
    ::Window window_ = 0;
    int locked_ = -1;
    std::string error_;
};
