#pragma once

// An X server of a test's own (Xvfb, no window manager), for what must not happen on the
// shared one: another screen saver setting, no OpenGL, a client that holds the root window.

#include <string>
#include <sys/types.h>
#include <vector>

class XServer {
public:
    // Starts Xvfb with `extraArgs` on a free display and waits until it takes connections.
    explicit XServer(const std::vector<std::string>& extraArgs = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or "" when the server did not start.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};
