#include "nested_desktop.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The Xvfb's screen (XServer's).
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// The words of /proc/PID/cmdline.
std::vector<std::string> CommandLine(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (std::string word; std::getline(file, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

// In a forked child: standard output and error to a new file at `path` in the session's
// folder. Exits with 126 when it cannot.
void OutputTo(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0 || dup2(fd, STDOUT_FILENO) < 0) {
        _exit(126);
    }
    close(fd);
}

} // namespace

NestedDesktop::NestedDesktop(const Row& row, const Compositor& compositor)
    : Desktop(row), socket_(compositor.socket)
{
    const std::string& name = compositor.name;
    switch (row.way()) {
    case Way::Wayland:
        break;
    case Way::Xwayland:
    case Way::Session:
        if (!compositor.xwayland) {
            error_ = name + "'s rows reach it natively: it starts no Xwayland here";
            return;
        }
        break;
    case Way::X11:
        error_ = name + " is a Wayland compositor: X clients reach it through its Xwayland";
        return;
    }
    error_ = OpenOwnScreen(server_, x_, timeoutScale());
    if (!error_.empty()) {
        return;
    }
    session_ =
        std::make_unique<SessionFolder>("veltrano-" + name, timeoutScale(), "", compositor.bus);
    if (!session_->error().empty()) {
        error_ = session_->error();
        return;
    }
    std::vector<std::string> words = compositor.words;
    std::vector<std::string> environment = session_->Environment();
    environment.push_back("DISPLAY=" + server_->name());
    if (compositor.prepare &&
        !compositor.prepare(session_->path(), server_->name(), words, environment, error_)) {
        return;
    }
    const std::string log = session_->path() + "/" + name + ".log";
    compositor_ = ::Launch(words.front(), {words.begin() + 1, words.end()}, environment, {},
                           nullptr, [log] { OutputTo(log); });
    const auto start = std::chrono::steady_clock::now();
    std::error_code ignored;
    while (!fs::is_socket(session_->path() + "/" + socket_, ignored) ||
           (compositor.xwayland && !FindXwayland())) {
        if (HasEnded(compositor_.pid) || SecondsSince(start) > 30 * timeoutScale()) {
            error_ = name + " did not come up with its Wayland socket" +
                     (compositor.xwayland ? " and Xwayland" : "") + "; the end of its log:\n" +
                     LastLines(log);
            return;
        }
        Pause(50);
    }
    ParkPointer();
}

NestedDesktop::~NestedDesktop()
{
    onXwayland_.reset();
    EndWithWhatItStarted(compositor_, SIGTERM);
    session_.reset();
    x_.reset();
    server_.reset();
}

bool NestedDesktop::FindXwayland()
{
    // Xwayland's display and cookie from its command line; or, where the compositor starts
    // Xwayland only once an X client comes (KWin 6), from the compositor's, whose wrapper made
    // the display's socket and the cookie: connecting starts it.
    std::set<pid_t> processes = Descendants(compositor_.pid);
    processes.insert(compositor_.pid);
    for (const pid_t pid : processes) {
        const std::vector<std::string> words = CommandLine(pid);
        const bool xwayland = !words.empty() && fs::path(words.front()).filename() == "Xwayland";
        for (std::size_t i = 1; i < words.size(); ++i) {
            const bool next = i + 1 < words.size();
            if (xwayland && words[i].rfind(':', 0) == 0) {
                xwayland_ = words[i];
            } else if (xwayland && words[i] == "-auth" && next) {
                xwaylandAuthority_ = words[i + 1];
            } else if (words[i] == "--xwayland-display" && next) {
                xwayland_ = words[i + 1];
            } else if (words[i] == "--xwayland-xauthority" && next) {
                xwaylandAuthority_ = words[i + 1];
            }
        }
    }
    if (xwayland_.empty()) {
        return false;
    }
    // Xlib reads the cookie file that XAUTHORITY names as it opens the display.
    // Put back as it was: set, even to "", is not the same to Xlib as unset.
    const char* was = getenv("XAUTHORITY");
    const std::optional<std::string> before =
        was != nullptr ? std::optional<std::string>(was) : std::nullopt;
    setenv("XAUTHORITY", xwaylandAuthority_.c_str(), 1);
    onXwayland_ = std::make_unique<XSession>(xwayland_.c_str(), timeoutScale());
    before ? setenv("XAUTHORITY", before->c_str(), 1) : unsetenv("XAUTHORITY");
    if (onXwayland_->display() == nullptr) {
        onXwayland_.reset();
        return false;
    }
    return true;
}

const std::string& NestedDesktop::Folder() const
{
    static const std::string none;
    return session_ ? session_->path() : none;
}

std::set<pid_t> NestedDesktop::ServerProcesses() const
{
    std::set<pid_t> processes = Descendants(compositor_.pid);
    processes.insert(compositor_.pid);
    if (session_->busPid() > 0) {
        processes.insert(session_->busPid());
    }
    processes.insert(server_->pid());
    return processes;
}

Program NestedDesktop::Launch(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment,
                              const std::string& program)
{
    std::vector<std::string> changes = session_->Environment();
    const std::vector<std::string> displays =
        DisplaysForTheRow({"WAYLAND_DISPLAY=" + socket_},
                          {"DISPLAY=" + xwayland_, "XAUTHORITY=" + xwaylandAuthority_});
    changes.insert(changes.end(), displays.begin(), displays.end());
    changes.insert(changes.end(), environment.begin(), environment.end());
    // The picture is found by its pixels: the last program's window must be gone first, as a
    // user sees it go before starting the program again.
    const auto start = std::chrono::steady_clock::now();
    int atX = 0, atY = 0;
    while (Locate(x_->GrabScreen(0, 0, kScreenWidth, kScreenHeight), atX, atY) &&
           SecondsSince(start) < 5 * timeoutScale()) {
        Pause(20);
    }
    return ::Launch(Chosen(program), args, changes, row().launcher);
}

bool NestedDesktop::Locate(const Image& screen, int& x, int& y) const
{
    return !screen.pixels.empty() && FindPicture(screen, x, y);
}

Shown NestedDesktop::WaitForPictureOf(pid_t pid, const std::string& name, std::string& report)
{
    const Shown window = WaitForWindow(pid, name, report);
    if (!window.found) {
        return {};
    }
    x11_ = window.x11;
    report = WayItCame(x11_);
    if (!report.empty()) {
        return {};
    }
    return window;
}

bool NestedDesktop::WaitUntilMapped(pid_t pid)
{
    const double timeoutSeconds = 15;
    const auto start = std::chrono::steady_clock::now();
    do {
        int x = 0, y = 0;
        if ((onXwayland_ && onXwayland_->FindWindowOf(pid, 0) != 0) ||
            Locate(x_->GrabScreen(0, 0, kScreenWidth, kScreenHeight), x, y)) {
            return true;
        }
        Pause(50);
    } while (!HasEnded(pid) && SecondsSince(start) < timeoutSeconds * timeoutScale());
    return false;
}

void NestedDesktop::Close()
{
    // A key press that comes while the compositor is busy is still queued for it; it is the
    // second press that would be lost, so a user who sees the window stay presses again (seen
    // nested in an Xvfb on mutter 43.8 and 48.7 and KWin 5.27.5 and 6.3.6; no upstream report).
    for (int press = 0; press < 3; ++press) {
        PressAltF4();
        const auto start = std::chrono::steady_clock::now();
        int x = 0, y = 0;
        while (Locate(x_->GrabScreen(0, 0, kScreenWidth, kScreenHeight), x, y)) {
            if (SecondsSince(start) > 3 * timeoutScale()) {
                break;
            }
            Pause(20);
        }
        if (!Locate(x_->GrabScreen(0, 0, kScreenWidth, kScreenHeight), x, y)) {
            return;
        }
    }
}

::Window NestedDesktop::CompositorWindow()
{
    Display* dpy = x_->display();
    ::Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            if (x_->IsShown(children[i])) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

void NestedDesktop::PressAltF4()
{
    // The Xvfb has no window manager: the keyboard goes to the compositor's window once it has
    // the focus, and the compositor hands it to the window in front.
    Display* dpy = x_->display();
    const ::Window window = CompositorWindow();
    if (window != 0) {
        XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    }
    const unsigned alt = XKeysymToKeycode(dpy, XK_Alt_L);
    const unsigned f4 = XKeysymToKeycode(dpy, XK_F4);
    XTestFakeKeyEvent(dpy, alt, True, CurrentTime);
    XTestFakeKeyEvent(dpy, f4, True, CurrentTime);
    XTestFakeKeyEvent(dpy, f4, False, CurrentTime);
    XTestFakeKeyEvent(dpy, alt, False, CurrentTime);
    XSync(dpy, False);
}

void NestedDesktop::ParkPointer()
{
    // Off the compositor's window: it draws its pointer into its output, where it was last.
    Display* dpy = x_->display();
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, kScreenWidth - 1,
                 kScreenHeight - 1);
    XSync(dpy, False);
}

void NestedDesktop::KillServer()
{
    onXwayland_.reset(); // first: Xlib ends a process whose connection breaks
    EndWithWhatItStarted(compositor_, SIGKILL);
}

std::string NestedDesktop::ServerName() const
{
    return x11_ ? "X server \"" + xwayland_ + "\"" : "Wayland compositor \"" + socket_ + "\"";
}
