#include "weston_desktop.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// weston's output, inside an Xvfb screen of 1280 x 1024 (XServer's): the space to its right
// and below is off the output, where the pointer waits.
constexpr int kOutputWidth = 1024;
constexpr int kOutputHeight = 768;
const char* const kSocket = "wayland-weston";

// A view of weston's scene graph: the line that names it and the line with its place.
struct View {
    std::string role;
    pid_t pid = 0;
    std::string title; // a top-level window's
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The text in `line` between `before` and the next `after`; "" when either is missing.
std::string Between(const std::string& line, const std::string& before, const std::string& after)
{
    const std::size_t from = line.find(before);
    if (from == std::string::npos) {
        return "";
    }
    const std::size_t start = from + before.size();
    const std::size_t end = line.find(after, start);
    return end == std::string::npos ? "" : line.substr(start, end - start);
}

// The views of `pid`, from weston's debug stream "scene-graph", as weston 10 and 14 print them:
//   View 0 (role xdg_toplevel, PID 42, surface ID 29, top-level window 'Veltrano' of veltrano,
//   0x..):
//           position: (103, 86) -> (743, 566)
std::vector<View> ViewsOf(pid_t pid, const std::string& graph)
{
    std::vector<View> views;
    std::istringstream lines(graph);
    bool ours = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string role = Between(line, "View ", ",");
        if (role.find(" (role ") != std::string::npos) {
            ours = std::atoi(Between(line, ", PID ", ",").c_str()) == pid;
            if (ours) {
                View view;
                view.role = role.substr(role.find(" (role ") + 7);
                view.pid = pid;
                view.title = Between(line, "top-level window '", "' of ");
                views.push_back(view);
            }
            continue;
        }
        const std::size_t place = line.find("position: (");
        View* view = ours ? &views.back() : nullptr;
        if (view != nullptr && place != std::string::npos &&
            std::sscanf(line.c_str() + place, "position: (%d, %d) -> (%d, %d)", &view->x1,
                        &view->y1, &view->x2, &view->y2) == 4) {
            ours = false;
        }
    }
    return views;
}

// Where `pid` stands, for a report: each thread's name, state and kernel wait channel, from
// /proc; "ended" once it has.
std::string WhereItStands(pid_t pid)
{
    if (HasEnded(pid)) {
        return "ended";
    }
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::string where;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::ifstream wchan(task.path() / "wchan");
        std::string line;
        std::string channel;
        std::getline(stat, line);
        std::getline(wchan, channel);
        // "tid (comm) S ...": the name may hold spaces; the state follows its closing bracket.
        const std::size_t close = line.rfind(") ");
        const std::size_t open = line.find(" (");
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        where += (where.empty() ? "" : ", ") + line.substr(open + 2, close - open - 2) + " " +
                 line.substr(close + 2, 1) + " in " + (channel.empty() ? "?" : channel);
    }
    return where.empty() ? "unreadable" : "threads " + where;
}

} // namespace

// Its shell with panel and background, as a weston desktop has it; no configuration file of the
// user's; no screen lock; the CPU's renderer (pixman): weston 10.0.1's GL renderer on llvmpipe
// shows a framed window all black (6 of 6; 14.0.2's shows it, 4 of 4), so pixman can go once
// weston 10 is no longer tested. --debug opens the scene graph. Its log goes to its standard
// error.
WestonDesktop::WestonDesktop(const Row& row)
    : NestedDesktop(row, {"weston",
                          {WESTON, "--backend=x11-backend.so", "--use-pixman", "--no-config",
                           "--idle-time=0", "--debug", "--socket=" + std::string(kSocket),
                           "--width=" + std::to_string(kOutputWidth),
                           "--height=" + std::to_string(kOutputHeight)},
                          kSocket,
                          /*xwayland=*/false,
                          /*bus=*/false})
{
    if (!error_.empty()) {
        return;
    }
    // weston-debug finds weston as its clients do.
    setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    const auto start = std::chrono::steady_clock::now();
    while (SceneGraph().empty()) {
        if (SecondsSince(start) > 15 * timeoutScale()) {
            error_ = "weston did not open its scene graph; the end of its log:\n" +
                     LastLines(Folder() + "/weston.log");
            return;
        }
        Pause(50);
    }
    ParkPointer();
}

std::string WestonDesktop::SceneGraph()
{
    return Capture({WESTON_DEBUG, "scene-graph"}, "", /*quiet=*/true);
}

Shown WestonDesktop::Lookup(pid_t pid)
{
    const std::vector<View> views = ViewsOf(pid, SceneGraph());
    Shown window;
    for (const View& view : views) {
        if (view.role == "xdg_toplevel" && view.x2 > view.x1) {
            window.found = true;
            window.title = view.title;
            window.x = view.x1;
            window.y = view.y1;
            window.width = view.x2 - view.x1;
            window.height = view.y2 - view.y1;
            window.pid = pid;
        }
    }
    // The plugin's title bar: a sub-surface as wide as the content, right above it.
    for (const View& view : views) {
        if (window.found && view.role == "wl_subsurface" && view.x1 == window.x &&
            view.x2 == window.x + window.width && view.y2 == window.y) {
            window.titleBar = view.y2 - view.y1;
        }
    }
    return window;
}

Shown WestonDesktop::FindWindowOf(pid_t pid, double timeoutSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        const Shown window = Lookup(pid);
        if (window.found) {
            return window;
        }
        Pause(20);
    } while (SecondsSince(start) < timeoutSeconds * timeoutScale());
    return {};
}

Shown WestonDesktop::WaitForWindow(pid_t pid, const std::string& name, std::string& report)
{
    Shown window = FindWindowOf(pid, 15);
    if (!window.found) {
        // What weston shows of the process, and where the process waits, to tell a window
        // that never came from one the wait missed.
        std::string views;
        for (const View& view : ViewsOf(pid, SceneGraph())) {
            views += " " + view.role + " (" + std::to_string(view.x1) + ", " +
                     std::to_string(view.y1) + ") -> (" + std::to_string(view.x2) + ", " +
                     std::to_string(view.y2) + ")";
        }
        report = "no window appeared (weston's views of it:" + (views.empty() ? " none" : views) +
                 "; the program: " + WhereItStands(pid) + ")";
        return {};
    }
    report = ::WaitForPicture(
        [&](Image& image) {
            window = Lookup(pid);
            if (!window.found) {
                return false;
            }
            image = Screen().GrabScreen(window.x, window.y, window.width, window.height);
            return true;
        },
        name, 10 * timeoutScale());
    shown_ = report.empty() ? window : Shown{};
    shown_.pid = pid;
    return shown_;
}

void WestonDesktop::Close()
{
    // libdecor may add the frame after the picture is up: a user waits until it is there. A
    // click that comes before the frame has taken the pointer's motion is lost, as a user's may
    // be on a busy machine: the user clicks again.
    const auto framing = std::chrono::steady_clock::now();
    Shown window = shown_;
    while (window.found && window.titleBar == 0 && SecondsSince(framing) < 5 * timeoutScale()) {
        Pause(20);
        window = Lookup(shown_.pid);
    }
    const int x = window.x + window.width - window.titleBar / 2;
    const int y = window.y - window.titleBar / 2;
    for (int click = 0; click < 3 && window.titleBar > 0; ++click) {
        PointerTo(x, y);
        WaitForPointerAt(x, y);
        XTestFakeButtonEvent(Screen().display(), 1, True, CurrentTime);
        XTestFakeButtonEvent(Screen().display(), 1, False, CurrentTime);
        XSync(Screen().display(), False);
        const auto start = std::chrono::steady_clock::now();
        while (Lookup(shown_.pid).found && SecondsSince(start) < 2 * timeoutScale()) {
            Pause(20);
        }
        if (!Lookup(shown_.pid).found) {
            break;
        }
    }
    ParkPointer();
}

void WestonDesktop::WaitForPointerAt(int x, int y)
{
    // weston's scene graph shows the pointer as the cursor's view, which the frame under it set.
    const auto start = std::chrono::steady_clock::now();
    while (SecondsSince(start) < 2 * timeoutScale()) {
        for (const View& view : ViewsOf(shown_.pid, SceneGraph())) {
            if (view.role == "wl_pointer-cursor" && view.x1 <= x && x < view.x2 && view.y1 <= y &&
                y < view.y2) {
                Pause(50); // and the frame the motion that weston sent with it
                return;
            }
        }
        Pause(20);
    }
}

void WestonDesktop::PointerTo(int x, int y)
{
    // weston's X11 backend takes the pointer's place from the X server as it enters its window,
    // then follows its motion; GTK's frame picks the button under the pointer on a motion.
    Display* dpy = Screen().display();
    const ::Window root = DefaultRootWindow(dpy);
    for (const auto& [toX, toY] : {std::pair{kOutputWidth + 100, kOutputHeight + 100},
                                   std::pair{x - 1, y - 1}, std::pair{x, y}}) {
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, toX, toY);
        XSync(dpy, False);
        Pause(100);
    }
}

void WestonDesktop::ParkPointer()
{
    // On weston's panel, which no window covers, and away from its launchers' tooltips: weston
    // draws its pointer into the output.
    PointerTo(kOutputWidth / 2, 16);
}
