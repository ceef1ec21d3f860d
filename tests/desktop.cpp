#include "desktop.h"

#include "cpu.h"
#include "kwin_harness.h"
#include "nested_harness.h"
#include "session_folder.h"
#include "wayland_harness.h"
#include "weston_harness.h"
#include "x_harness.h"
#include "x_server.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A row that runs the programs by themselves, with every test.
DesktopKind Row(const char* name, Server server, const char* veltrano, const char* floor)
{
    DesktopKind kind;
    kind.name = name;
    kind.server = server;
    kind.veltrano = veltrano;
    kind.floor = floor;
#ifdef SYSTEM_SDL2_ON_SDL3
    kind.sdl3 = true; // the system's SDL2 is sdl2-compat
#endif
    return kind;
}

// A desktop's own row: not stressed, since the stress tests ask the same of the program on
// every X11 and Wayland server, and the openbox, sway and weston rows ask it already.
DesktopKind DesktopRow(const char* name, Server server)
{
    DesktopKind kind = Row(name, server, VELTRANO_EXE, FLOOR_EXE);
    kind.stress = false;
    return kind;
}

#ifdef SDL3_LIBS
// The same row on SDL2 on SDL3 (sdl2-compat), as Debian 13 ships it, chosen per row: the loader
// finds sdl2-compat's libSDL2-2.0.so.0 first, and sdl2-compat finds libSDL3.so.0 (it dlopens it
// by that name) the same way.
DesktopKind OnSdl3(DesktopKind kind)
{
    kind.name += "OnSDL3";
    kind.sdl3 = true;
    kind.launcher.libraries = SDL3_LIBS;
    return kind;
}
#endif

#ifdef VALGRIND
// The whole run under valgrind memcheck. Library leaks are suppressed by library in the
// suppressions file; any other error or a definite leak of the program's own ends the run with
// status 86, which no test accepts. No gdbserver: its files in TMPDIR are opened without
// O_EXCL, through any symlink planted there.
DesktopKind UnderValgrind(DesktopKind kind)
{
    kind.name += "UnderValgrind";
    kind.launcher.words = {VALGRIND, "--vgdb=no", "--error-exitcode=86", "--leak-check=full",
                           "--errors-for-leak-kinds=definite", "--keep-debuginfo=yes",
                           "--num-callers=40", "--suppressions=" VALGRIND_SUPPRESSIONS};
    kind.launcher.timeoutScale = 20;
    kind.everyTest = false;
    kind.stress = false;
    return kind;
}
#endif

std::vector<DesktopKind> Table()
{
    const DesktopKind x11 = Row("X11", Server::X11, VELTRANO_EXE, FLOOR_EXE);
    std::vector<DesktopKind> table = {
        x11,
        Row("Wayland", Server::Wayland, VELTRANO_EXE, FLOOR_EXE),
        Row("Xwayland", Server::Xwayland, VELTRANO_EXE, FLOOR_EXE),
        Row("Weston", Server::Weston, VELTRANO_EXE, FLOOR_EXE),
        Row("Session", Server::Session, VELTRANO_EXE, FLOOR_EXE),
        DesktopRow("KWinX11", Server::KWinX11),
        DesktopRow("Xfwm4", Server::Xfwm4),
        DesktopRow("KWin", Server::KWin),
        DesktopRow("KWinXwayland", Server::KWinXwayland),
        DesktopRow("KWinSession", Server::KWinSession),
    };
#ifdef GNOME_ROWS
    table.insert(table.end(), {DesktopRow("Mutter", Server::Mutter),
                               DesktopRow("MutterXwayland", Server::MutterXwayland),
                               DesktopRow("MutterSession", Server::MutterSession)});
#endif
#ifdef SDL3_LIBS
    for (const DesktopKind& classic : std::vector<DesktopKind>(table)) {
        table.push_back(OnSdl3(classic));
    }
#endif
#ifdef WINE
    DesktopKind wine = Row("Wine", Server::X11, WINDOWS_DIR "/veltrano.exe",
                           WINDOWS_DIR "/bench/veltrano_floor.exe");
    // No Mono or Gecko offers (mscoree, mshtml), and no wine chatter on the program's stdout.
    wine.launcher = {{WINE},
                     {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all",
                      "WINEDLLOVERRIDES=mscoree,mshtml=", "SDL_VIDEODRIVER=windows"},
                     1,
                     {}};
    wine.winePrefix = WINE_PREFIX;
    wine.linuxBuild = false;
    wine.stress = false;
    table.push_back(wine);
#endif
#ifdef VALGRIND
    table.push_back(UnderValgrind(x11));
#ifdef SDL3_LIBS
    table.push_back(UnderValgrind(OnSdl3(x11)));
#endif
#endif
    return table;
}

// An X11 row's window manager: openbox by itself, or a desktop's, in a session of its own (a
// bus, a home), as KDE and Xfce run theirs.
struct WindowManager {
    std::string name;
    std::vector<std::string> words;
    bool session = true;
};

WindowManager WindowManagerOf(Server server)
{
    switch (server) {
    case Server::KWinX11:
        return {"kwin_x11", {KWIN_X11, "--replace"}};
    case Server::Xfwm4:
        return {"xfwm4", {XFWM4, "--compositor=on", "--replace"}};
    default:
        return {"openbox", {OPENBOX, "--sm-disable"}, false};
    }
}

// Xvfb of its own, with a cookie, under a window manager; with a wine prefix, that prefix's wine
// session on it, which this desktop holds alone while it lasts.
class XDesktop : public Desktop {
public:
    explicit XDesktop(const DesktopKind& kind) : Desktop(kind)
    {
        if (server_.name().empty()) {
            error_ = "Xvfb did not start";
            return;
        }
        const WindowManager manager = WindowManagerOf(kind.server);
        if (manager.session) {
            session_ = std::make_unique<SessionFolder>("veltrano-" + manager.name,
                                                       kind.launcher.timeoutScale);
            if (!session_->error().empty()) {
                error_ = session_->error();
                return;
            }
            own_ = session_->Environment();
        }
        own_.insert(own_.end(), {"DISPLAY=" + server_.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
        manager_ = ::Launch(manager.words.front(), {manager.words.begin() + 1, manager.words.end()},
                            own_);
        x_ = std::make_unique<XSession>(server_.name().c_str(), kind.launcher.timeoutScale);
        if (x_->display() == nullptr) {
            error_ = "could not open " + server_.name();
        } else if (!x_->HasWindowManager()) {
            error_ = manager.name + " managed no probe window in 30 s";
        } else if (!kind.winePrefix.empty()) {
            StartWine();
        }
    }

    ~XDesktop() override
    {
        if (locked_ >= 0) {
            StopWine();
            close(locked_);
        }
        EndWithWhatItStarted(manager_, SIGTERM);
    }

    std::string Error() const override { return error_; }

    Program Launch(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment,
                   const std::string& program) override
    {
        return ::Launch(Chosen(program), args, environment, Through());
    }

    bool WaitUntilMapped(pid_t pid) override { return x_->FindWindowOf(pid, 15) != 0; }

    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override
    {
        window_ = x_->WaitForPictureOf(pid, name, report);
        if (window_ == 0) {
            return {};
        }
        const Image image = x_->Grab(window_);
        return {true, x_->Title(window_), image.width, image.height};
    }

    void Close() override { x_->Close(window_); }
    // The session goes first: Xlib ends a process whose connection breaks.
    void KillServer() override
    {
        x_.reset();
        server_.Kill();
    }
    std::string ServerName() const override { return "X server \"" + server_.name() + "\""; }
    // The server, the window manager and what it started, and the session's bus.
    std::set<pid_t> ServerProcesses() const override
    {
        std::set<pid_t> processes = Descendants(manager_.pid);
        processes.insert({server_.pid(), manager_.pid});
        if (session_) {
            processes.insert(session_->busPid());
        }
        return processes;
    }
    XSession* X() override { return x_.get(); }
    unsigned long Window() const override { return window_; }

private:
    // The kind's launcher, with this server in the environment before the launcher's own.
    Launcher Through() const
    {
        Launcher launcher = kind().launcher;
        launcher.environment.insert(launcher.environment.begin(), own_.begin(), own_.end());
        return launcher;
    }

    // A wine tool with the launcher's environment; whether it ended with status 0 in time.
    bool Run(const std::vector<std::string>& words, double timeoutSeconds = 30)
    {
        Launcher tool = Through();
        tool.words = {};
        Program program =
            ::Launch(words.front(), {words.begin() + 1, words.end()}, {}, tool);
        const Ending ending = WaitForExit(program, timeoutSeconds);
        return ending.exited && ending.status == 0;
    }

    // One wine session per prefix at a time: it would put its desktop on the display of the
    // first. wineboot makes the prefix on the first run (that takes a while) and starts wine's
    // own processes on this display, as a system is up before a program starts on Windows.
    void StartWine()
    {
        locked_ = open((kind().winePrefix + ".lock").c_str(),
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (locked_ < 0 || flock(locked_, LOCK_EX) != 0) {
            error_ = "could not lock " + kind().winePrefix + ".lock";
            return;
        }
#ifdef WINE
        if (!Run({WINEBOOT, "--init"}, 300)) {
            error_ = "wineboot --init failed in " + kind().winePrefix;
        }
#endif
    }

    // Every process of the prefix, so that none lives on against a server that is gone.
    void StopWine()
    {
#ifdef WINE
        Run({WINESERVER, "--kill"});
        Run({WINESERVER, "--wait"});
#endif
    }

    XServer server_;
    std::unique_ptr<SessionFolder> session_;
    std::vector<std::string> own_;
    Program manager_;
    std::unique_ptr<XSession> x_;
    ::Window window_ = 0;
    int locked_ = -1;
    std::string error_;
};

class SwayDesktop : public Desktop {
public:
    explicit SwayDesktop(const DesktopKind& kind)
        : Desktop(kind), sway_(kind.server != Server::Wayland, kind.launcher.timeoutScale),
          driver_(kind.server == Server::Xwayland ? "x11"
                  : kind.server == Server::Wayland ? "wayland"
                                                   : "")
    {
    }

    std::string Error() const override { return sway_.error(); }

    Program Launch(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment,
                   const std::string& program) override
    {
        return sway_.Launch(Chosen(program), driver_, args, environment, kind().launcher);
    }

    bool WaitUntilMapped(pid_t pid) override { return sway_.FindWindowOf(pid, 15).id != 0; }

    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override
    {
        const SwaySession::Window window = sway_.WaitForPictureOf(pid, name, report);
        if (window.id == 0) {
            return {};
        }
        // The shell tells how the program reached sway: natively, or as an X client. Given
        // both displays, SDL chooses; what it chose names the server it may lose.
        const std::string shell = driver_ == "x11" ? "xwayland" : "xdg_shell";
        if (driver_.empty()) {
            chosen_ = window.shell == "xwayland" ? "x11" : "wayland";
        } else if (window.shell != shell) {
            report = "the window came through " + window.shell + ", not " + shell;
            return {};
        }
        return {true, window.title, window.width, window.height};
    }

    void Close() override { sway_.Close(); }
    void KillServer() override { sway_.KillCompositor(); }
    std::string ServerName() const override
    {
        return sway_.ServerName(driver_.empty() ? chosen_ : driver_);
    }
    // sway, and its Xwayland.
    std::set<pid_t> ServerProcesses() const override
    {
        std::set<pid_t> processes = Descendants(sway_.pid());
        processes.insert(sway_.pid());
        return processes;
    }

private:
    SwaySession sway_;
    std::string driver_; // SDL's video driver for the program; "" for SDL's own choice
    std::string chosen_; // where it is "": the driver that the program's window came through
};

// weston's desktop on an Xvfb, the program's frame drawn by the machine's libdecor plugin.
class WestonDesktop : public Desktop {
public:
    explicit WestonDesktop(const DesktopKind& kind)
        : Desktop(kind), weston_(kind.launcher.timeoutScale)
    {
    }

    std::string Error() const override { return weston_.error(); }

    Program Launch(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment,
                   const std::string& program) override
    {
        return weston_.Launch(Chosen(program), args, environment, kind().launcher);
    }

    bool WaitUntilMapped(pid_t pid) override { return weston_.FindWindowOf(pid, 15).found; }

    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override
    {
        const WestonSession::Window window = weston_.WaitForPictureOf(pid, name, report);
        return {window.found, window.title, window.width, window.height};
    }

    void Close() override { weston_.Close(); }
    void KillServer() override { weston_.KillCompositor(); }
    std::string ServerName() const override { return weston_.ServerName(); }
    std::set<pid_t> ServerProcesses() const override { return weston_.Processes(); }

private:
    WestonSession weston_;
};

// A desktop's compositor nested in an Xvfb of its own (GNOME's mutter, KDE's kwin_wayland), the
// program reaching it natively, through its Xwayland, or given both as a session gives them.
class NestedDesktop : public Desktop {
public:
    NestedDesktop(const DesktopKind& kind, Way way, std::unique_ptr<NestedSession> nested)
        : Desktop(kind), nested_(std::move(nested)), way_(way)
    {
    }

    std::string Error() const override { return nested_->error(); }

    Program Launch(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment,
                   const std::string& program) override
    {
        return nested_->Launch(Chosen(program), way_, args, environment, kind().launcher);
    }

    bool WaitUntilMapped(pid_t pid) override { return nested_->WaitUntilMapped(pid, 15); }

    Shown WaitForPictureOf(pid_t pid, const std::string& name, std::string& report) override
    {
        const NestedSession::Window window = nested_->WaitForPictureOf(pid, name, report);
        if (!window.found) {
            return {};
        }
        x11_ = window.x11;
        if ((way_ == Way::Wayland && x11_) || (way_ == Way::Xwayland && !x11_)) {
            report = std::string("the window came ") + (x11_ ? "through Xwayland" : "natively");
            return {};
        }
        return {true, window.title, window.width, window.height};
    }

    void Close() override { nested_->Close(); }
    void KillServer() override { nested_->KillCompositor(); }
    std::string ServerName() const override { return nested_->ServerName(x11_); }
    std::set<pid_t> ServerProcesses() const override { return nested_->Processes(); }

private:
    std::unique_ptr<NestedSession> nested_;
    Way way_;
    bool x11_ = false; // the window that showed came through Xwayland
};

// GNOME's compositor as its Wayland session runs it, nested in the Xvfb's window.
std::unique_ptr<Desktop> OnMutter(const DesktopKind& kind, Way way)
{
    return std::make_unique<NestedDesktop>(
        kind, way,
        std::make_unique<NestedSession>(
            "mutter",
            std::vector<std::string>{MUTTER, "--wayland", "--nested",
                                     "--wayland-display=wayland-mutter"},
            "wayland-mutter", kind.launcher.timeoutScale));
}

// KDE's compositor as a Plasma session starts it, nested in the Xvfb's window.
std::unique_ptr<Desktop> OnKWin(const DesktopKind& kind, Way way)
{
    return std::make_unique<NestedDesktop>(
        kind, way, std::make_unique<KWinSession>(kind.launcher.timeoutScale));
}

} // namespace

const std::vector<DesktopKind>& Desktops()
{
    static const std::vector<DesktopKind> table = Table();
    return table;
}

std::vector<DesktopKind> DesktopsWhere(bool (*keep)(const DesktopKind&))
{
    std::vector<DesktopKind> kept;
    for (const DesktopKind& kind : Desktops()) {
        if (keep(kind)) {
            kept.push_back(kind);
        }
    }
    return kept;
}

std::unique_ptr<Desktop> Desktop::Start(const DesktopKind& kind)
{
    // No default: a server added to the enum without a case here fails the build (-Wswitch).
    switch (kind.server) {
    case Server::X11:
    case Server::KWinX11:
    case Server::Xfwm4:
        return std::make_unique<XDesktop>(kind);
    case Server::Wayland:
    case Server::Xwayland:
    case Server::Session:
        return std::make_unique<SwayDesktop>(kind);
    case Server::Weston:
        return std::make_unique<WestonDesktop>(kind);
    case Server::Mutter:
        return OnMutter(kind, Way::Wayland);
    case Server::MutterXwayland:
        return OnMutter(kind, Way::Xwayland);
    case Server::MutterSession:
        return OnMutter(kind, Way::Both);
    case Server::KWin:
        return OnKWin(kind, Way::Wayland);
    case Server::KWinXwayland:
        return OnKWin(kind, Way::Xwayland);
    case Server::KWinSession:
        return OnKWin(kind, Way::Both);
    }
    throw std::invalid_argument("no desktop for server " + std::to_string(int(kind.server)));
}

double Desktop::CpuPercent(pid_t pid, double seconds, double* processes) const
{
    return ::CpuPercent(pid, seconds, kind_.winePrefix, processes);
}
