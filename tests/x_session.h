#pragma once

// Looks at the real program's real window on an X server with a window manager.

#include "picture.h"
#include "program.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class XServer;

class XSession {
public:
    // The X server named by `name`, or by DISPLAY when that is null. The waits for a program's
    // window take `timeoutScale` times as long: its launcher's (program.h).
    explicit XSession(const char* name = nullptr, double timeoutScale = 1);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    Display* display() const { return dpy_; }
    // True once a window manager manages windows: it has listed a probe window in
    // _NET_CLIENT_LIST. Having announced itself on the root window is not enough.
    bool HasWindowManager(double timeoutSeconds = 30);

    // A top-level window that the process has mapped, or 0 if none appears in time, with or
    // without a window manager.
    Window FindWindowOf(pid_t pid, double timeoutSeconds);
    std::string Title(Window window);
    bool IsShown(Window window);
    bool WaitUntilShown(Window window, bool shown, double timeoutSeconds);
    // What the screen shows where the window is, read through the window's colormap; empty
    // when the window is not viewable.
    Image Grab(Window window);
    // What the screen shows in that rectangle of the root window, as `xwd -root` reads it,
    // through a visual and colormap of the screen's depth (null: the screen's default ones).
    Image GrabScreen(int x, int y, int width, int height, const Visual* visual = nullptr,
                     Colormap colormap = 0);

    // What the screen shows in the window manager's frame above the window, its title bar, from
    // the frame's left edge to its right edge; empty when the manager gives no frame extents.
    Image GrabTitleBar(Window window);

    // What the screen shows at (x, y) of the window, whichever window is on top there.
    unsigned ScreenPixel(Window window, int x, int y);

    // The shared picture check (picture.h) on this window.
    std::string WaitForPicture(Window window, const std::string& name, double timeoutSeconds = 10);

    // Waits for the process's window to show the picture, following SDL when it replaces its
    // first window with one of another visual while it creates the renderer. Returns the
    // window, or 0 with what went wrong in `report`.
    Window WaitForPictureOf(pid_t pid, const std::string& name, std::string& report);

    // What a user does to the window, through the window manager where there is one.
    void Close(Window window); // as the title bar's close button does
    void Minimise(Window window);
    void Restore(Window window);
    void MoveMouseOver(Window window, int x, int y, bool sync = true);
    Window Cover(Window window, unsigned rgb); // an unmanaged window over it
    void Uncover(Window cover);
    // Not a user's: black drawn over the window's contents, with no exposure, as a window
    // manager shows a window whose frame it did not show right.
    void Blacken(Window window);
    // The keyboard focus taken from the window and given back, as a window manager gives it to
    // a window it has just taken.
    void Refocus(Window window);

private:
    unsigned long Intern(const char* name);
    // The items of a window property: long for 32-bit properties (as Xlib hands them out),
    // char for 8-bit ones. Empty when the property is missing or the window is gone.
    template <typename Item>
    std::vector<Item> Property(Window window, const char* name, unsigned long type, long maxItems);
    void SendToRoot(Window window, const char* message, long l0, long l1);

    Display* dpy_;
    double timeoutScale_;
};

// Starts an Xvfb of one's own (x_server.h) and opens a session on it: the screen that a nested
// compositor shows its output on. Returns "" once both are there; else why not.
std::string OpenOwnScreen(std::unique_ptr<XServer>& server, std::unique_ptr<XSession>& x,
                          double timeoutScale);
