#pragma once

// An X server of a test's own (Xvfb, or a real Xorg with the dummy video driver), so that tests
// run side by side, and so that one may do to it what must not happen on another: another screen
// saver setting, no OpenGL, a client that holds the root window, a server that goes away.

#include "program.h"

#include <string>
#include <vector>

class XServer {
public:
    // Starts Xvfb with `extraArgs` on a free display and waits until it takes connections. It
    // lets in only clients with its own new cookie, which XAUTHORITY names from then on for this
    // process and the programs it starts. With `xorg` (its path), that Xorg instead, on the
    // dummy video driver with a screen as Xvfb's: 1280x1024 at depth 24.
    explicit XServer(const std::vector<std::string>& extraArgs = {}, const std::string& xorg = "");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or "" when the server did not start.
    const std::string& name() const { return name_; }
    pid_t pid() const { return xvfb_.pid; }

    // Ends the server now, as a crash or a user's kill would.
    void Kill();

private:
    Program xvfb_;
    std::string name_;
    std::string dir_;       // private folder that holds the cookie
    std::string authority_; // the cookie file
    std::string config_;    // Xorg's configuration and log, in that folder too
    std::string log_;
    std::string authorityBefore_;
    bool hadAuthority_ = false;
};
