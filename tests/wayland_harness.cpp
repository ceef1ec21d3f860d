#include "wayland_harness.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What `command` (run by sh) printed on standard output; empty if it failed.
std::string Capture(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        output.append(chunk, n);
    }
    return pclose(pipe) == 0 ? output : std::string();
}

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

} // namespace

SwaySession::SwaySession(bool xwayland)
{
    // sway refuses to run as root, and its clients must be its own user to reach its sockets.
    // As root, both run as nobody, which every Debian system has.
    dropPrivileges_ = geteuid() == 0;
    user_ = dropPrivileges_ ? Account{65534, 65534} : Account{getuid(), getgid()};

    std::string dir = (fs::temp_directory_path() / "veltrano-sway-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chown(dir.c_str(), user_.uid, user_.gid) != 0) {
        error_ = "cannot make a runtime folder for sway in " + fs::temp_directory_path().string();
        return;
    }
    runtimeDir_ = dir;

    // Floating, so that the window keeps its own 640 x 480: tiled, it gets a tile of the whole
    // output with its picture centred on grey. Nothing in here starts a program (no bar, no
    // background).
    const std::string config = runtimeDir_ + "/config";
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x1024\n"
                          << "for_window [title=\"^Veltrano$\"] floating enable\n"
                          << "xwayland " << (xwayland ? "enable" : "disable") << "\n";

    // An output in memory, drawn by the CPU, and no input devices: sway touches no real seat.
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("SWAYSOCK");
    // A launcher (valgrind, say) is meant for the program, not for sway.
    const char* launcher = std::getenv("VELTRANO_LAUNCHER");
    const std::string savedLauncher = launcher != nullptr ? launcher : "";
    unsetenv("VELTRANO_LAUNCHER");
    sway_ = ::Launch("sway", {"--config", config}, true, {}, dropPrivileges_ ? &user_ : nullptr);
    if (launcher != nullptr) {
        setenv("VELTRANO_LAUNCHER", savedLauncher.c_str(), 1);
    }

    // Up once it answers on its IPC socket, not once the socket file appears.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const std::string wayland = SocketIn(runtimeDir_, "wayland-");
        const std::string ipc = SocketIn(runtimeDir_, "sway-ipc.");
        if (!wayland.empty() && !ipc.empty()) {
            setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
            setenv("SWAYSOCK", (runtimeDir_ + "/" + ipc).c_str(), 1);
            if (!Capture("swaymsg -t get_version 2>/dev/null").empty()) {
                break;
            }
        }
        if (HasEnded(sway_.pid) || SecondsSince(start) > Scaled(10)) {
            error_ = "sway did not come up (is it installed?); its messages are above";
            return;
        }
        Pause(20);
    }

    if (xwayland) {
        // sway knows the display Xwayland got; its exec runs a shell with sway's environment.
        const std::string file = runtimeDir_ + "/x-display";
        Capture("swaymsg 'exec echo \"$DISPLAY\" >" + file + "' >/dev/null");
        while (xDisplay_.empty() && SecondsSince(start) < Scaled(15)) {
            Pause(20);
            std::ifstream(file) >> xDisplay_;
        }
        if (xDisplay_.empty()) {
            error_ = "sway did not tell its Xwayland display";
        }
    }
}

SwaySession::~SwaySession()
{
    if (sway_.pid > 0) {
        kill(sway_.pid, SIGTERM);
        WaitForExit(sway_, 5);
    }
    if (!runtimeDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtimeDir_, ignored);
    }
}

Program SwaySession::Launch(const std::string& program, const std::string& driver)
{
    // The build tree may be out of that user's reach (a clone under /root, which is mode 700),
    // so the program runs from a copy in sway's runtime folder.
    const std::string copy = runtimeDir_ + "/" + fs::path(program).filename().string();
    if (copied_.insert(copy).second) {
        std::error_code failed;
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing, failed);
        if (failed || chown(copy.c_str(), user_.uid, user_.gid) != 0) {
            return {};
        }
    }
    setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    if (driver == "x11") {
        setenv("DISPLAY", xDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    return ::Launch(copy, {}, true, {}, dropPrivileges_ ? &user_ : nullptr);
}

SwaySession::Window SwaySession::Lookup(pid_t pid)
{
    // rect is the whole frame in output coordinates; window_rect is the content within it.
    const std::string found = Capture(
        "swaymsg -t get_tree | jq -r '.. | objects | select(.pid? == " + std::to_string(pid) +
        " and .visible?) | \"\\(.id) \\(.rect.x + .window_rect.x) \\(.rect.y + .window_rect.y) "
        "\\(.window_rect.width) \\(.window_rect.height) \\(.shell) \\(.name)\"'");
    Window window;
    std::istringstream line(found);
    if (line >> window.id >> window.x >> window.y >> window.width >> window.height >>
        window.shell) {
        line.get();
        std::getline(line, window.title);
    } else {
        window.id = 0;
    }
    return window;
}

SwaySession::Window SwaySession::FindWindowOf(pid_t pid, double timeoutSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        const Window window = Lookup(pid);
        // A view without a first frame has no size yet.
        if (window.id != 0 && window.width > 0 && window.height > 0) {
            return window;
        }
        Pause(5);
    } while (SecondsSince(start) < Scaled(timeoutSeconds));
    return {};
}

Image SwaySession::Grab(const Window& window)
{
    Image image;
    std::istringstream ppm(Capture("grim -t ppm -g '" + std::to_string(window.x) + "," +
                                   std::to_string(window.y) + " " + std::to_string(window.width) +
                                   "x" + std::to_string(window.height) + "' -"));
    std::string magic;
    int maxValue = 0;
    if (!(ppm >> magic >> image.width >> image.height >> maxValue) || magic != "P6" ||
        maxValue != 255) {
        return {};
    }
    ppm.get();
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    for (unsigned& pixel : image.pixels) {
        unsigned char rgb[3] = {};
        ppm.read(reinterpret_cast<char*>(rgb), 3);
        pixel = unsigned(rgb[0]) << 16 | unsigned(rgb[1]) << 8 | rgb[2];
    }
    return ppm ? image : Image{};
}

SwaySession::Window SwaySession::WaitForPictureOf(pid_t pid, const std::string& name,
                                                  std::string& report)
{
    // Through Xwayland, SDL may replace its first window while it creates the renderer; follow it.
    for (;;) {
        Window window = FindWindowOf(pid, 15);
        if (window.id == 0) {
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
            name, 10);
        if (report != kWindowGone) {
            return report.empty() ? window : Window{};
        }
    }
}

void SwaySession::Close()
{
    Capture("swaymsg '[title=\"^Veltrano$\"] kill' >/dev/null");
}

void SwaySession::KillCompositor()
{
    if (sway_.pid > 0) {
        kill(sway_.pid, SIGKILL);
        WaitForExit(sway_, 5);
    }
}
