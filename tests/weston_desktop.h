#pragma once

// Runs the real program on weston's desktop nested in an Xvfb of its own (NestedDesktop), as a
// user runs it: its shell, its panel, and the program's frame drawn by the libdecor plugin that
// the machine has. weston's own debug stream tells where each window is and whose it is.

#include "nested_desktop.h"

#include <string>
#include <sys/types.h>

class WestonDesktop : public NestedDesktop {
public:
    // weston's rows reach it natively: it starts no Xwayland here, and no session bus.
    explicit WestonDesktop(const Row& row);

    bool WaitUntilMapped(pid_t pid) override { return FindWindowOf(pid, 15).found; }
    // A user's close: a click on the close button at the right end of the window's title bar.
    void Close() override;

protected:
    // Where weston's scene graph shows the process's window, read off the Xvfb's screen.
    Shown WaitForWindow(pid_t pid, const std::string& name, std::string& report) override;

private:
    // The process's top-level window as weston's scene graph shows it, with the plugin's title
    // bar above it; `found` false when there is none.
    Shown Lookup(pid_t pid);
    Shown FindWindowOf(pid_t pid, double timeoutSeconds);
    // weston's scene graph, from its debug stream.
    std::string SceneGraph();
    // The pointer leaves weston's output and comes back to (x, y), as a user's would.
    void PointerTo(int x, int y);
    void ParkPointer();
    // Until weston shows its pointer at (x, y), over the shown window's frame; at most 2 s.
    void WaitForPointerAt(int x, int y);

    Shown shown_; // the window that last showed the picture, and its process
};
