#pragma once

// Runs the real program and looks at its real window on an X server with a window manager.
// Every timeout below is multiplied by VELTRANO_TIMEOUT_SCALE when that is set.

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>
#include <vector>

// The program, started with its standard output on a pipe.
struct Program {
    pid_t pid = -1;
    int output = -1;
};

struct Ending {
    bool exited = false; // false: still running at the deadline, and killed
    int status = -1;
    std::string output;
    double seconds = 0;   // from the call to the exit
    long peakRssKib = 0;  // the process's largest resident set
};

// Starts `program` with `args`. Without a display, DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER
// are taken out of its environment. When VELTRANO_LAUNCHER is set (say, to a valgrind command
// line), the program runs under it; the words are split at spaces.
Program Launch(const std::string& program, const std::vector<std::string>& args = {},
               bool withDisplay = true);
Ending WaitForExit(Program& program, double timeoutSeconds);
// Percentage of one core the process, all its threads together, used over the next `seconds`.
double CpuPercent(pid_t pid, double seconds);

// 0xRRGGBB values, row after row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
};

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    Display* display() const { return dpy_; }
    // True once a window manager manages windows: it has listed a probe window in
    // _NET_CLIENT_LIST. Having announced itself on the root window is not enough.
    bool HasWindowManager(double timeoutSeconds = 30);

    // A top-level window that the process has mapped, or 0 if none appears in time.
    Window FindWindowOf(pid_t pid, double timeoutSeconds);
    std::string Title(Window window);
    bool IsShown(Window window);
    bool WaitUntilShown(Window window, bool shown, double timeoutSeconds);
    // Empty when the window is not viewable.
    Image Grab(Window window);

    // What the screen shows at (x, y) of the window, whichever window is on top there.
    unsigned ScreenPixel(Window window, int x, int y);

    // Waits until the window shows the line demo's picture exactly. On a timeout, saves the
    // last screenshot as `name`.ppm (and .png) and returns what was wrong; else returns "".
    // Returns kWindowGone at once if the window is destroyed.
    std::string WaitForPicture(Window window, const std::string& name, double timeoutSeconds = 10);
    static const std::string kWindowGone;

    // Waits for the process's window to show the picture, following SDL when it replaces its
    // first window with one of another visual while it creates the renderer. Returns the
    // window, or 0 with what went wrong in `report`.
    Window WaitForPictureOf(pid_t pid, const std::string& name, std::string& report);

    // What a user does to the window, through the window manager where there is one.
    void Close(Window window);     // as the title bar's close button does
    void Minimise(Window window);
    void Restore(Window window);
    void MoveMouseOver(Window window, int x, int y, bool sync = true);
    Window Cover(Window window, unsigned rgb); // an unmanaged window over it
    void Uncover(Window cover);

private:
    unsigned long Intern(const char* name);
    // The items of a window property: long for 32-bit properties (as Xlib hands them out),
    // char for 8-bit ones. Empty when the property is missing or the window is gone.
    template <typename Item>
    std::vector<Item> Property(Window window, const char* name, unsigned long type, long maxItems);
    void SendToRoot(Window window, const char* message, long l0, long l1);

    Display* dpy_;
};
