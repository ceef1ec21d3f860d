#include "weston_desktop.h"

#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <sys/stat.h>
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

WestonDesktop::WestonDesktop(const Row& row)
    : Desktop(row), timeoutScale_(row.launcher.timeoutScale)
{
    switch (row.way()) {
    case Way::Wayland:
        break;
    case Way::X11:
    case Way::Xwayland:
    case Way::Session:
        error_ = "weston's rows reach it natively: it starts no Xwayland here";
        return;
    }
    error_ = OpenOwnScreen(server_, x_, timeoutScale_);
    if (!error_.empty()) {
        return;
    }
    std::string dir = (fs::temp_directory_path() / "veltrano-weston-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        error_ = "cannot make a runtime folder for weston in " + fs::temp_directory_path().string();
        return;
    }
    runtimeDir_ = dir;
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", kSocket, 1);

    // Its shell with panel and background, as a weston desktop has it; no configuration file of
    // the user's; no screen lock; the CPU's renderer (pixman): weston 10.0.1's GL renderer on
    // llvmpipe shows a framed window all black (6 of 6; 14.0.2's shows it, 4 of 4), so pixman
    // can go once weston 10 is no longer tested. --debug opens the scene graph.
    // Its log goes beside its socket.
    weston_ = ::Launch(
        WESTON,
        {"--backend=x11-backend.so", "--use-pixman", "--no-config", "--idle-time=0", "--debug",
         "--socket=" + std::string(kSocket), "--log=" + runtimeDir_ + "/weston.log",
         "--width=" + std::to_string(kOutputWidth), "--height=" + std::to_string(kOutputHeight)},
        {"DISPLAY=" + server_->name(), "WAYLAND_DISPLAY"});
    const auto start = std::chrono::steady_clock::now();
    while (Capture({WESTON_DEBUG, "scene-graph"}, "", /*quiet=*/true).empty()) {
        if (HasEnded(weston_.pid) || SecondsSince(start) > 15 * timeoutScale_) {
            error_ = "weston did not come up; the end of its log:\n" +
                     LastLines(runtimeDir_ + "/weston.log");
            return;
        }
        Pause(50);
    }
    ParkPointer();
}

WestonDesktop::~WestonDesktop()
{
    EndWithWhatItStarted(weston_, SIGTERM);
    x_.reset();
    server_.reset();
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtimeDir_, ignored);
    }
}

std::set<pid_t> WestonDesktop::ServerProcesses() const
{
    std::set<pid_t> processes = Descendants(weston_.pid);
    processes.insert(weston_.pid);
    processes.insert(server_->pid());
    return processes;
}

Program WestonDesktop::Launch(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment,
                              const std::string& program)
{
    std::vector<std::string> changes = {"SDL_VIDEODRIVER=wayland", "DISPLAY",
                                        "XDG_RUNTIME_DIR=" + runtimeDir_,
                                        "WAYLAND_DISPLAY=" + std::string(kSocket)};
    changes.insert(changes.end(), environment.begin(), environment.end());
    return ::Launch(Chosen(program), args, changes, row().launcher);
}

std::string WestonDesktop::ServerName() const
{
    return "Wayland compositor \"" + std::string(kSocket) + "\"";
}

WestonDesktop::Window WestonDesktop::Lookup(pid_t pid)
{
    const std::vector<View> views =
        ViewsOf(pid, Capture({WESTON_DEBUG, "scene-graph"}, "", /*quiet=*/true));
    Window window;
    for (const View& view : views) {
        if (view.role == "xdg_toplevel" && view.x2 > view.x1) {
            window = {true, view.title, view.x1, view.y1, view.x2 - view.x1, view.y2 - view.y1};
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

WestonDesktop::Window WestonDesktop::FindWindowOf(pid_t pid, double timeoutSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        const Window window = Lookup(pid);
        if (window.found) {
            return window;
        }
        Pause(20);
    } while (SecondsSince(start) < timeoutSeconds * timeoutScale_);
    return {};
}

Shown WestonDesktop::WaitForPictureOf(pid_t pid, const std::string& name, std::string& report)
{
    Window window = FindWindowOf(pid, 15);
    if (!window.found) {
        // What weston shows of the process, and where the process waits, to tell a window
        // that never came from one the wait missed.
        std::string views;
        for (const View& view :
             ViewsOf(pid, Capture({WESTON_DEBUG, "scene-graph"}, "", /*quiet=*/true))) {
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
            image = x_->GrabScreen(window.x, window.y, window.width, window.height);
            return true;
        },
        name, 10 * timeoutScale_);
    shown_ = report.empty() ? window : Window{};
    shownPid_ = pid;
    return {shown_.found, shown_.title, shown_.width, shown_.height};
}

void WestonDesktop::Close()
{
    // libdecor may add the frame after the picture is up: a user waits until it is there. A
    // click that comes before the frame has taken the pointer's motion is lost, as a user's may
    // be on a busy machine: the user clicks again.
    const auto framing = std::chrono::steady_clock::now();
    Window window = shown_;
    while (window.found && window.titleBar == 0 && SecondsSince(framing) < 5 * timeoutScale_) {
        Pause(20);
        window = Lookup(shownPid_);
    }
    const int x = window.x + window.width - window.titleBar / 2;
    const int y = window.y - window.titleBar / 2;
    for (int click = 0; click < 3 && window.titleBar > 0; ++click) {
        PointerTo(x, y);
        WaitForPointerAt(x, y);
        XTestFakeButtonEvent(x_->display(), 1, True, CurrentTime);
        XTestFakeButtonEvent(x_->display(), 1, False, CurrentTime);
        XSync(x_->display(), False);
        const auto start = std::chrono::steady_clock::now();
        while (Lookup(shownPid_).found && SecondsSince(start) < 2 * timeoutScale_) {
            Pause(20);
        }
        if (!Lookup(shownPid_).found) {
            break;
        }
    }
    ParkPointer();
}

void WestonDesktop::WaitForPointerAt(int x, int y)
{
    // weston's scene graph shows the pointer as the cursor's view, which the frame under it set.
    const auto start = std::chrono::steady_clock::now();
    while (SecondsSince(start) < 2 * timeoutScale_) {
        for (const View& view :
             ViewsOf(shownPid_, Capture({WESTON_DEBUG, "scene-graph"}, "", true))) {
            if (view.role == "wl_pointer-cursor" && view.x1 <= x && x < view.x2 && view.y1 <= y &&
                y < view.y2) {
                Pause(50); // and the frame the motion that weston sent with it
                return;
            }
        }
        Pause(20);
    }
}

void WestonDesktop::KillServer()
{
    EndWithWhatItStarted(weston_, SIGKILL);
}

void WestonDesktop::PointerTo(int x, int y)
{
    // weston's X11 backend takes the pointer's place from the X server as it enters its window,
    // then follows its motion; GTK's frame picks the button under the pointer on a motion.
    Display* dpy = x_->display();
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
