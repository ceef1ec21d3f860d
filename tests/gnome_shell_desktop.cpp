#include "gnome_shell_desktop.h"

#include <X11/keysym.h>
#include <dbus/dbus.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The shell's Wayland socket, in the session's runtime folder.
const std::string kSocket = "wayland-gnome";

// The session's system bus: gnome-shell 48 and later abort at start-up without one (in
// LoginManagerSystemd). No service folders, so nothing is started on it, and every call allowed:
// only the session's own processes reach its socket.
std::string SystemBusConfig(const std::string& socket)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// A JSON string as the shell's Eval gives a string result: its text. Anything else as it is.
std::string FromJson(const std::string& json)
{
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
        return json;
    }
    std::string text;
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        if (json[i] != '\\' || i + 2 >= json.size()) {
            text += json[i];
            continue;
        }
        const char escaped = json[++i];
        switch (escaped) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'u':
            // Only ASCII is asked for; anything else stays a mark that no check expects.
            text += '?';
            i += 4;
            break;
        default:
            text += escaped;
        }
    }
    return text;
}

// Mutter puts Xwayland's sockets in /tmp/.X11-unix and will not start without that folder, which
// a /tmp of the run's own lacks until an X server makes it. Made as every system makes it: open
// to all, sticky. One that is there already stays as it is.
bool MakeX11SocketFolder()
{
    if (mkdir("/tmp/.X11-unix", 0700) != 0) {
        return errno == EEXIST;
    }
    // Ours: in the sticky /tmp no one else can swap it before the mode is set.
    const int fd = open("/tmp/.X11-unix", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    const bool set = fd >= 0 && fchmod(fd, 01777) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return set;
}

// Mutter takes two X display numbers for Xwayland (clients', and its own) with a lock file each,
// /tmp/.XN-lock holding mutter's pid, and sockets /tmp/.X11-unix/XN. A shell that was killed
// leaves them: they go once `shell` has ended. Lock files are read without following a link, and
// a name is only unlinked, so nothing planted in /tmp leads root elsewhere.
void RemoveXwaylandFilesOf(pid_t shell)
{
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator("/tmp", failed)) {
        const std::string name = entry.path().filename().string();
        const std::string lock = ".X", end = "-lock";
        if (name.size() <= lock.size() + end.size() || name.compare(0, 2, lock) != 0 ||
            name.compare(name.size() - end.size(), end.size(), end) != 0) {
            continue;
        }
        const std::string number = name.substr(2, name.size() - lock.size() - end.size());
        if (number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // Not blocking on a planted pipe, and only a lock file of this user's own.
        const int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat file {};
        char text[16] = {};
        const bool ours =
            fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid();
        const ssize_t n = ours ? read(fd, text, sizeof text - 1) : 0;
        close(fd);
        if (n > 0 && std::atoi(text) == shell) {
            unlink(("/tmp/.X11-unix/X" + number).c_str());
            unlink(entry.path().c_str());
        }
    }
}

// The 640 x 480 at (x, y) of `screen`.
Image Cut(const Image& screen, int x, int y)
{
    Image part{640, 480, {}};
    part.pixels.reserve(640 * 480);
    for (int row = y; row < y + 480; ++row) {
        const auto from = screen.pixels.begin() + (x + row * screen.width);
        part.pixels.insert(part.pixels.end(), from, from + 640);
    }
    return part;
}

} // namespace

GnomeShellDesktop::GnomeShellDesktop(const Row& row) : Desktop(row)
{
    if (row.way() == Way::X11) {
        error_ = "GNOME Shell runs on Wayland here: X clients reach it through its Xwayland";
        return;
    }
    if (!MakeX11SocketFolder()) {
        error_ = "cannot make /tmp/.X11-unix for the shell's Xwayland";
        return;
    }
    // gnome-shell 43.9 (Debian 12) now and then hangs at start-up under load, its log ending at
    // "Failed to get PolKit permission" (1 of 27 starts beside other work, with a runtime folder
    // and buses new for the start): as a user logs in again, the harness starts it again.
    for (int start = 1; start <= 3; ++start) {
        error_ = StartSession();
        if (error_.empty()) {
            return;
        }
        EndSession();
        error_ = "start " + std::to_string(start) + " of 3: " + error_;
    }
}

std::string GnomeShellDesktop::StartSession()
{
    // A runtime folder and a session bus new for each start: gnome-shell 43, reusing one after a
    // killed session, hung at "Failed to get PolKit permission" in 2 of 5 starts.
    session_ = std::make_unique<SessionFolder>("veltrano-gnome-shell", timeoutScale());
    if (!session_->error().empty()) {
        return session_->error();
    }
    const std::string folder = session_->path();
    const std::string config = folder + "/system-bus.conf";
    const std::string systemBus = folder + "/system-bus";
    std::ofstream(config) << SystemBusConfig(systemBus);
    systemBus_ = ::Launch(DBUS_DAEMON, {"--config-file=" + config, "--nofork", "--nopidfile"},
                          session_->Environment());
    auto start = std::chrono::steady_clock::now();
    std::error_code ignored;
    while (!fs::is_socket(systemBus, ignored)) {
        if (HasEnded(systemBus_.pid) || SecondsSince(start) > 10 * timeoutScale()) {
            return "dbus-daemon did not start a system bus in " + folder;
        }
        Pause(10);
    }

    DBusError failed;
    dbus_error_init(&failed);
    const std::string address = "unix:path=" + folder + "/bus";
    bus_ = dbus_connection_open_private(address.c_str(), &failed);
    if (bus_ == nullptr || !dbus_bus_register(bus_, &failed)) {
        const std::string why = dbus_error_is_set(&failed) ? failed.message : "no reason given";
        dbus_error_free(&failed);
        return "cannot connect to the session bus: " + why;
    }
    dbus_connection_set_exit_on_disconnect(bus_, FALSE);

    std::vector<std::string> environment = session_->Environment();
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + systemBus);
    const std::string log = folder + "/gnome-shell.log";
    start = std::chrono::steady_clock::now();
    shell_ =
        ::Launch(GNOME_SHELL,
                 {"--wayland", "--headless", "--unsafe-mode", "--virtual-monitor", "1024x768",
                  "--wayland-display", kSocket},
                 environment, {}, nullptr, [log] {
                     const int fd =
                         open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
                     if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) {
                         _exit(126);
                     }
                     close(fd);
                 });
    shellPid_ = shell_.pid;
    // Up once it has started up (a cold start took 12 s), then out of the overview it starts in,
    // as a user leaves it for the desktop.
    std::string result;
    while (!(Eval("Main.layoutManager._startingUp", result) && result == "false")) {
        if (HasEnded(shell_.pid) || SecondsSince(start) > 30 * timeoutScale()) {
            return "gnome-shell did not start up in 30 s; the end of its log:\n" + LastLines(log);
        }
        Pause(100);
    }
    while (!(Eval("Main.overview.hide(); Main.overview.visible", result) && result == "false")) {
        if (SecondsSince(start) > 40 * timeoutScale()) {
            return "gnome-shell stayed in its overview: " + result;
        }
        Pause(100);
    }
    // The shell's own start-up notifications ("Screen Lock disabled" from gnome-shell 43 without
    // GDM; the privileged-user one as root) come as banners over the top of the screen, over the
    // window's first rows, and stay while nobody moves: dismissed, and no more banners.
    // (bannerBlocked has a setter and no getter, gnome-shell 43 to 50.)
    if (!Eval("const tray = Main.messageTray;"
              "const sources = () => (tray.getSources ? tray.getSources() : []);"
              "tray.bannerBlocked = true;"
              "sources().forEach(s => s.destroy());"
              "sources().length",
              result) ||
        result != "0") {
        return "gnome-shell's notifications could not be dismissed: " + result;
    }
    // The Xwayland that the shell gives its own clients.
    if (!Eval("const GLib = imports.gi.GLib;"
              "GLib.getenv('DISPLAY') + ' ' + GLib.getenv('XAUTHORITY')",
              result) ||
        !(std::istringstream(FromJson(result)) >> xDisplay_ >> xAuthority_) ||
        xDisplay_.rfind(':', 0) != 0) {
        return "gnome-shell told no Xwayland display: " + result;
    }
    return "";
}

GnomeShellDesktop::~GnomeShellDesktop()
{
    EndSession();
}

void GnomeShellDesktop::EndSession()
{
    if (bus_ != nullptr) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
    }
    EndWithWhatItStarted(shell_, SIGTERM);
    if (shellPid_ > 0) {
        RemoveXwaylandFilesOf(shellPid_);
        shellPid_ = 0;
    }
    EndWithWhatItStarted(systemBus_, SIGTERM);
    session_.reset();
}

bool GnomeShellDesktop::Call(const char* destination, const std::string& path,
                             const char* interface, const char* method,
                             const std::function<bool(DBusMessage*)>& arguments,
                             const std::function<bool(DBusMessage*)>& reply)
{
    if (bus_ == nullptr) {
        return false;
    }
    DBusMessage* call = dbus_message_new_method_call(destination, path.c_str(), interface, method);
    if (call == nullptr || (arguments && !arguments(call))) {
        if (call != nullptr) {
            dbus_message_unref(call);
        }
        return false;
    }
    DBusError failed;
    dbus_error_init(&failed);
    DBusMessage* answer =
        dbus_connection_send_with_reply_and_block(bus_, call, int(10000 * timeoutScale()), &failed);
    dbus_message_unref(call);
    dbus_error_free(&failed);
    if (answer == nullptr) {
        return false;
    }
    const bool read = !reply || reply(answer);
    dbus_message_unref(answer);
    return read;
}

bool GnomeShellDesktop::Eval(const std::string& script, std::string& result)
{
    dbus_bool_t ran = FALSE;
    result.clear();
    return Call(
               "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
               [&script](DBusMessage* call) {
                   const char* text = script.c_str();
                   return dbus_message_append_args(call, DBUS_TYPE_STRING, &text,
                                                   DBUS_TYPE_INVALID) != 0;
               },
               [&](DBusMessage* answer) {
                   const char* text = nullptr;
                   if (!dbus_message_get_args(answer, nullptr, DBUS_TYPE_BOOLEAN, &ran,
                                              DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
                       return false;
                   }
                   result = text;
                   return true;
               }) &&
           ran;
}

Image GnomeShellDesktop::Screenshot()
{
    // The shell writes a PNG where it is told; ImageMagick turns it into pixels.
    const std::string png = session_->path() + "/screen-" + std::to_string(++shots_) + ".png";
    dbus_bool_t done = FALSE;
    const bool answered = Call(
        "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
        "Screenshot",
        [&png](DBusMessage* call) {
            const dbus_bool_t no = FALSE;
            const char* file = png.c_str();
            return dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &no, DBUS_TYPE_BOOLEAN, &no,
                                            DBUS_TYPE_STRING, &file, DBUS_TYPE_INVALID) != 0;
        },
        [&done](DBusMessage* answer) {
            const char* used = nullptr;
            return dbus_message_get_args(answer, nullptr, DBUS_TYPE_BOOLEAN, &done,
                                         DBUS_TYPE_STRING, &used, DBUS_TYPE_INVALID) != 0;
        });
    Image screen;
    if (answered && done) {
        screen = ImageFromFile(png);
    }
    std::error_code ignored;
    fs::remove(png, ignored);
    return screen;
}

bool GnomeShellDesktop::Type(const std::vector<unsigned>& keysyms)
{
    const char* const service = "org.gnome.Mutter.RemoteDesktop";
    const char* const sessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
    std::string session;
    if (!Call(service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession", {},
              [&session](DBusMessage* answer) {
                  const char* path = nullptr;
                  if (!dbus_message_get_args(answer, nullptr, DBUS_TYPE_OBJECT_PATH, &path,
                                             DBUS_TYPE_INVALID)) {
                      return false;
                  }
                  session = path;
                  return true;
              }) ||
        !Call(service, session, sessionInterface, "Start", {}, {})) {
        return false;
    }
    const auto key = [&](unsigned keysym, bool down) {
        return Call(service, session, sessionInterface, "NotifyKeyboardKeysym",
                    [keysym, down](DBusMessage* call) {
                        const dbus_uint32_t symbol = keysym;
                        const dbus_bool_t pressed = down ? TRUE : FALSE;
                        return dbus_message_append_args(call, DBUS_TYPE_UINT32, &symbol,
                                                        DBUS_TYPE_BOOLEAN, &pressed,
                                                        DBUS_TYPE_INVALID) != 0;
                    },
                    {});
    };
    bool typed = true;
    for (const unsigned keysym : keysyms) {
        typed = key(keysym, true) && typed;
    }
    for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym) {
        typed = key(*keysym, false) && typed;
    }
    return Call(service, session, sessionInterface, "Stop", {}, {}) && typed;
}

Shown GnomeShellDesktop::Lookup(pid_t pid)
{
    // Meta.WindowClientType: 0 a Wayland client, 1 an X11 one.
    const std::string script =
        "(function () {"
        "  const w = global.get_window_actors().map(a => a.meta_window)"
        "      .find(w => w.get_pid() === " +
        std::to_string(pid) +
        ");"
        "  return w ? [w.get_client_type(), w.has_focus() ? 1 : 0, w.get_title()].join(' ') : '';"
        "})()";
    std::string result;
    Shown window;
    if (!Eval(script, result)) {
        return window;
    }
    std::istringstream words(FromJson(result));
    int type = 0, focused = 0;
    if (words >> type >> focused) {
        window.found = true;
        window.pid = pid;
        window.x11 = type == 1;
        window.focused = focused != 0;
        std::getline(words >> std::ws, window.title);
    }
    return window;
}

Program GnomeShellDesktop::Launch(const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  const std::string& program)
{
    std::vector<std::string> changes = session_->Environment();
    const std::vector<std::string> displays = DisplaysForTheRow(
        {"WAYLAND_DISPLAY=" + kSocket}, {"DISPLAY=" + xDisplay_, "XAUTHORITY=" + xAuthority_});
    changes.insert(changes.end(), displays.begin(), displays.end());
    changes.insert(changes.end(), environment.begin(), environment.end());
    // The picture is found by its pixels: the last program's window must be gone first (the
    // shell animates a closing window), as a user sees it go before starting the program again.
    const auto start = std::chrono::steady_clock::now();
    int atX = 0, atY = 0;
    for (Image screen = Screenshot(); !screen.pixels.empty() && FindPicture(screen, atX, atY) &&
                                      SecondsSince(start) < 5 * timeoutScale();
         screen = Screenshot()) {
        Pause(20);
    }
    return ::Launch(Chosen(program), args, changes, row().launcher);
}

bool GnomeShellDesktop::WaitUntilMapped(pid_t pid)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        if (Lookup(pid).found) {
            return true;
        }
        Pause(50);
    } while (!HasEnded(pid) && SecondsSince(start) < 15 * timeoutScale());
    return false;
}

Shown GnomeShellDesktop::WaitForPictureOf(pid_t pid, const std::string& name, std::string& report)
{
    int x = 0, y = 0;
    Image screen;
    report = ::WaitForPicture(
        [&](Image& image) {
            if (HasEnded(pid)) {
                return false;
            }
            screen = Screenshot();
            image =
                !screen.pixels.empty() && FindPicture(screen, x, y) ? Cut(screen, x, y) : screen;
            return true;
        },
        name, 25 * timeoutScale());
    if (report == kWindowGone) {
        report = "the program ended before its window showed the picture";
    }
    if (!report.empty()) {
        return {};
    }
    int width = 0, height = 0;
    MeasureWindow(screen, x, y, width, height);
    if (width != 640 || height != 480) {
        report = "the window shows the picture, but goes on beyond it in black: " +
                 std::to_string(width) + " x " + std::to_string(height);
        return {};
    }
    // The picture is the program's: the shell lists a window of its.
    Shown window;
    const auto start = std::chrono::steady_clock::now();
    while (!(window = Lookup(pid)).found && SecondsSince(start) < 5 * timeoutScale()) {
        Pause(50);
    }
    if (!window.found) {
        report = "the screen shows the picture, but the shell lists no window of the program";
        return {};
    }
    report = WayItCame(window.x11);
    if (!report.empty()) {
        return {};
    }
    x11_ = window.x11;
    shown_ = pid;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    return window;
}

void GnomeShellDesktop::Close()
{
    // Alt+F4 closes the focused window: a user waits until the program's has the keyboard.
    const auto start = std::chrono::steady_clock::now();
    while (!Lookup(shown_).focused && SecondsSince(start) < 5 * timeoutScale()) {
        Pause(50);
    }
    for (int press = 0; press < 3; ++press) {
        Type({XK_Alt_L, XK_F4});
        const auto pressed = std::chrono::steady_clock::now();
        while (Lookup(shown_).found && SecondsSince(pressed) < 3 * timeoutScale()) {
            Pause(20);
        }
        if (!Lookup(shown_).found) {
            return;
        }
    }
}

void GnomeShellDesktop::KillServer()
{
    EndWithWhatItStarted(shell_, SIGKILL);
}

std::string GnomeShellDesktop::ServerName() const
{
    return x11_ ? "X server \"" + xDisplay_ + "\"" : "Wayland compositor \"" + kSocket + "\"";
}

std::set<pid_t> GnomeShellDesktop::ServerProcesses() const
{
    // Not the session's buses: a frozen display leaves them serving, and SDL3 asks the session
    // bus as the program quits.
    std::set<pid_t> processes = Descendants(shell_.pid);
    processes.insert(shell_.pid);
    return processes;
}
