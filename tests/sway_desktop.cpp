#include "sway_desktop.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The first socket in `dir` whose name starts with `prefix`.
std::string SocketIn(const std::string& dir, const std::string& prefix)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename();
        if (name.rfind(prefix, 0) == 0 && entry.is_socket(ignored)) {
            return name;
        }
    }
    return "";
}

// The first word of the file at `path`, which another user may control: read, never followed
// through a symlink, and never waited on.
std::string FirstWordOf(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    std::istringstream words(std::string(text, n > 0 ? std::size_t(n) : 0));
    std::string word;
    words >> word;
    return word;
}

// Empties the folder `dir`, as `as` when given: in a folder another user owns, only that user
// may remove things, or root could be made to follow a symlink planted there.
bool EmptyAs(const std::string& dir, const Account* as)
{
    return RunInChild(
               [&dir] {
                   std::error_code failed;
                   for (const auto& entry : fs::directory_iterator(dir, failed)) {
                       if (fs::remove_all(entry.path(), failed) == std::uintmax_t(-1)) {
                           break;
                       }
                   }
                   if (failed) {
                       _exit(1);
                   }
               },
               as) == kReturned;
}

} // namespace

SwayDesktop::SwayDesktop(const Row& row) : Desktop(row)
{
    switch (row.way()) {
    case Way::Wayland:
        driver_ = "wayland";
        break;
    case Way::Xwayland:
        driver_ = "x11";
        break;
    case Way::Session:
        break;
    case Way::X11:
        error_ = "sway has no X11 row of its own: it is reached through its Xwayland";
        return;
    }
    const bool xwayland = driver_ != "wayland";
    // sway refuses to run as root, and its clients must be its own user to reach its sockets.
    // As root, both run as nobody, which every Debian system has.
    dropPrivileges_ = geteuid() == 0;
    user_ = dropPrivileges_ ? Account{65534, 65534} : Account{getuid(), getgid()};

    // Root writes only into a folder of its own: the program's copy and sway's config sit
    // beside the runtime folder that is handed to sway's user, never in it, where that user
    // could plant a symlink to any file of root's.
    std::string dir = (fs::temp_directory_path() / "veltrano-sway-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        error_ = "cannot make a folder for sway in " + fs::temp_directory_path().string();
        return;
    }
    folder_ = dir;

    // The row's desktop's own lines, and the output and Xwayland as this class has them.
    // Nothing in here starts a program (no bar, no background).
    const std::string config = folder_ + "/config";
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x1024\n"
                          << row.desktop().config << "xwayland "
                          << (xwayland ? "enable" : "disable") << "\n";

    const std::string runtime = folder_ + "/runtime";
    if (chmod(folder_.c_str(), 0755) != 0 || mkdir(runtime.c_str(), 0700) != 0) {
        error_ = "cannot make a runtime folder for sway in " + folder_;
        return;
    }
    runtimeDir_ = runtime;
    if (chown(runtimeDir_.c_str(), user_.uid, user_.gid) != 0) {
        error_ = "cannot hand " + runtimeDir_ + " to sway's user";
        return;
    }

    // An output in memory, drawn by the CPU, and no input devices: sway touches no real seat.
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("SWAYSOCK");
    sway_ = ::Launch(SWAY, {"--config", config}, {}, {}, dropPrivileges_ ? &user_ : nullptr);

    // Up once it answers on its IPC socket, not once the socket file appears.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const std::string wayland = SocketIn(runtimeDir_, "wayland-");
        const std::string ipc = SocketIn(runtimeDir_, "sway-ipc.");
        if (!wayland.empty() && !ipc.empty()) {
            waylandDisplay_ = wayland;
            setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
            setenv("SWAYSOCK", (runtimeDir_ + "/" + ipc).c_str(), 1);
            if (!Capture({SWAYMSG, "-t", "get_version"}, "", /*quiet=*/true).empty()) {
                break;
            }
        }
        if (HasEnded(sway_.pid) || SecondsSince(start) > 10) {
            error_ = "sway did not come up (is it installed?); its messages are above";
            return;
        }
        Pause(20);
    }

    if (xwayland) {
        // sway knows the display Xwayland got; its exec runs a shell, as sway's user, with
        // sway's environment. That user writes the file, and no shell sees a path.
        const std::string file = runtimeDir_ + "/x-display";
        Capture({SWAYMSG, "exec", "echo \"$DISPLAY\" >\"$XDG_RUNTIME_DIR/x-display\""});
        while (xDisplay_.empty() && SecondsSince(start) < 15) {
            Pause(20);
            xDisplay_ = FirstWordOf(file);
        }
        if (xDisplay_.empty()) {
            error_ = "sway did not tell its Xwayland display";
        }
    }
}

SwayDesktop::~SwayDesktop()
{
    Stop(SIGTERM);
    // Root removes the runtime folder only once its user has emptied it: root never walks it.
    if (!runtimeDir_.empty() && !(EmptyAs(runtimeDir_, dropPrivileges_ ? &user_ : nullptr) &&
                                  (rmdir(runtimeDir_.c_str()) == 0 || errno == ENOENT))) {
        std::fprintf(stderr, "could not remove %s; left in place\n", folder_.c_str());
        return;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

Program SwayDesktop::Launch(const std::vector<std::string>& args,
                            const std::vector<std::string>& environment, const std::string& program)
{
    const std::string& path = Chosen(program);
    const Launcher& launcher = row().launcher;
    // The build tree may be out of that user's reach (a clone under /root, which is mode 700),
    // so the program runs from a copy in the folder beside the runtime folder.
    const std::string copy = folder_ + "/" + fs::path(path).filename().string();
    if (copied_.insert(copy).second) {
        std::error_code failed;
        fs::copy_file(path, copy, failed);
        if (failed) {
            return {};
        }
    }
    // So may the launcher's libraries be: they are copied too, once, links as links.
    Launcher through = launcher;
    if (!launcher.libraries.empty()) {
        through.libraries = folder_ + "/libraries";
        if (copied_.insert(through.libraries).second) {
            std::error_code failed;
            fs::copy(launcher.libraries, through.libraries,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, failed);
            if (failed) {
                return {};
            }
        }
    }
    std::vector<std::string> changes = {driver_.empty() ? "SDL_VIDEODRIVER"
                                                        : "SDL_VIDEODRIVER=" + driver_,
                                        driver_ == "wayland" ? "DISPLAY" : "DISPLAY=" + xDisplay_};
    changes.insert(changes.end(), environment.begin(), environment.end());
    return ::Launch(copy, args, changes, through, dropPrivileges_ ? &user_ : nullptr);
}

std::string SwayDesktop::ServerName() const
{
    const std::string& driver = driver_.empty() ? chosen_ : driver_;
    return driver == "x11" ? "X server \"" + xDisplay_ + "\""
                           : "Wayland compositor \"" + waylandDisplay_ + "\"";
}

Shown SwayDesktop::Lookup(pid_t pid)
{
    // rect is the whole frame in output coordinates; window_rect is the content within it.
    // The shell is "xdg_shell" for a Wayland client, "xwayland" for an X client.
    const std::string found =
        Capture({JQ, "-r",
                 ".. | objects | select(.pid? == " + std::to_string(pid) + " and .visible?) | " +
                     "\"\\(.id) \\(.rect.x + .window_rect.x) \\(.rect.y + .window_rect.y) " +
                     "\\(.window_rect.width) \\(.window_rect.height) \\(.shell) \\(.name)\""},
                Capture({SWAYMSG, "-t", "get_tree"}));
    Shown window;
    std::string shell;
    std::istringstream line(found);
    if (line >> window.id >> window.x >> window.y >> window.width >> window.height >> shell) {
        line.get();
        std::getline(line, window.title);
        window.found = window.id != 0;
        window.x11 = shell == "xwayland";
        window.pid = pid;
    }
    return window;
}

Shown SwayDesktop::FindWindowOf(pid_t pid, double timeoutSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        const Shown window = Lookup(pid);
        // A view without a first frame has no size yet.
        if (window.found && window.width > 0 && window.height > 0) {
            return window;
        }
        Pause(5);
    } while (SecondsSince(start) < timeoutSeconds * timeoutScale());
    return {};
}

Image SwayDesktop::Grab(const Shown& window)
{
    return ImageFromPpm(
        Capture({GRIM, "-t", "ppm", "-g",
                 std::to_string(window.x) + "," + std::to_string(window.y) + " " +
                     std::to_string(window.width) + "x" + std::to_string(window.height),
                 "-"}));
}

Shown SwayDesktop::WaitForPictureOf(pid_t pid, const std::string& name, std::string& report)
{
    const Shown window = WaitForWindow(pid, name, report);
    if (!window.found) {
        return {};
    }
    if (driver_.empty()) {
        chosen_ = window.x11 ? "x11" : "wayland";
    }
    report = WayItCame(window.x11);
    return report.empty() ? window : Shown{};
}

Shown SwayDesktop::WaitForWindow(pid_t pid, const std::string& name, std::string& report)
{
    // Through Xwayland, SDL may replace its first window while it creates the renderer; follow it.
    for (;;) {
        Shown window = FindWindowOf(pid, 15);
        if (!window.found) {
            report = "no window appeared";
            return {};
        }
        const long first = window.id;
        report = ::WaitForPicture(
            [&](Image& image) {
                window = Lookup(pid);
                if (window.id != first) {
                    return false;
                }
                image = Grab(window);
                return true;
            },
            name, 10 * timeoutScale());
        if (report != kWindowGone) {
            return report.empty() ? window : Shown{};
        }
    }
}

void SwayDesktop::Close()
{
    // The desktop's kill command, its words split at spaces (rows.cpp): swaymsg's own, here.
    std::istringstream line(row().desktop().kill);
    std::vector<std::string> words = {SWAYMSG};
    std::string word;
    line >> word;
    for (; line >> word;) {
        words.push_back(word);
    }
    Capture(words);
}

std::set<pid_t> SwayDesktop::ServerProcesses() const
{
    std::set<pid_t> processes = Descendants(sway_.pid);
    processes.insert(sway_.pid);
    return processes;
}

void SwayDesktop::KillServer()
{
    Stop(SIGKILL);
}

void SwayDesktop::Stop(int signal)
{
    // Xwayland, and the process of sway's that waits for it, may outlive sway.
    EndWithWhatItStarted(sway_, signal);
}
