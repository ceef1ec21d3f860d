#include "x_desktop.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The words of a command line, split at spaces.
std::vector<std::string> WordsOf(const std::string& command)
{
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// `program`'s path on PATH, or "" when no folder there has it: a window manager missing is said
// in one line, not found out as one that never manages a window.
std::string OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// The Xorg that the row's desktop wants; "" for Xvfb.
std::string XorgOf(const Row& row)
{
    switch (row.desktop().server) {
    case XServerKind::Xvfb:
        break;
    case XServerKind::Xorg:
        return row.xorg;
    }
    return "";
}

} // namespace

XDesktop::XDesktop(const Row& row) : Desktop(row), server_({}, XorgOf(row))
{
    const DesktopSpec& manager = row.desktop();
    std::vector<std::string> words = WordsOf(manager.command);
    switch (row.way()) {
    case Way::X11:
        break;
    case Way::Wayland:
    case Way::Xwayland:
    case Way::Session:
        error_ = std::string(manager.name) + " is an X11 window manager: its rows are X11's";
        return;
    }
    switch (manager.closing) {
    case Closing::WindowManager:
        break;
    case Closing::Kill:
        kill_ = WordsOf(manager.kill);
        if (kill_.empty() || (kill_.front() = OnPath(kill_.front())).empty()) {
            error_ = std::string(manager.name) + "'s kill command \"" + manager.kill +
                     "\" is not on PATH; scripts/packages.sh lists its package";
            return;
        }
        break;
    case Closing::CloseButton:
    case Closing::AltF4:
        error_ = std::string(manager.name) + ": an X11 window manager's rows close the window " +
                 "through it (_NET_CLOSE_WINDOW) or with its kill command";
        return;
    }
    if (words.empty() || (words.front() = OnPath(words.front())).empty()) {
        error_ = std::string(manager.name) + "'s command \"" + manager.command +
                 "\" is not on PATH; scripts/packages.sh lists its package";
        return;
    }
    if (server_.name().empty()) {
        error_ = XorgOf(row).empty() ? "Xvfb did not start" : XorgOf(row) + " did not start";
        return;
    }
    const double scale = timeoutScale();
    if (manager.ownSession) {
        // kwin_x11 5.27 registers each of its ~140 global shortcuts with a blocking call to
        // kglobalaccel, which the bus starts; started with no display, kglobalaccel aborts, and
        // the bus starts it anew for the next call: 4.6 s of that before kwin manages a window
        // here, over 30 s on a loaded machine.
        session_ = std::make_unique<SessionFolder>(std::string("veltrano-") + manager.name, scale,
                                                   "DISPLAY=" + server_.name());
        if (!session_->error().empty()) {
            error_ = session_->error();
            return;
        }
        own_ = session_->Environment();
    }
    own_.insert(own_.end(),
                {"DISPLAY=" + server_.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
    manager_ = ::Launch(words.front(), {words.begin() + 1, words.end()}, own_);
    x_ = std::make_unique<XSession>(server_.name().c_str(), scale);
    if (x_->display() == nullptr) {
        error_ = "could not open " + server_.name();
    } else if (!x_->HasWindowManager()) {
        error_ = std::string(manager.name) + " managed no probe window in 30 s";
    } else if (!row.winePrefix.empty()) {
        StartWine();
    }
}

XDesktop::~XDesktop()
{
    if (locked_ >= 0) {
        StopWine();
        close(locked_);
    }
    EndWithWhatItStarted(manager_, SIGTERM);
}

Program XDesktop::Launch(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& program)
{
    return ::Launch(Chosen(program), args, environment, Through());
}

bool XDesktop::WaitUntilMapped(pid_t pid)
{
    return x_->FindWindowOf(pid, 15) != 0;
}

Shown XDesktop::WaitForPictureOf(pid_t pid, const std::string& name, std::string& report)
{
    window_ = x_->WaitForPictureOf(pid, name, report);
    if (window_ == 0) {
        return {};
    }
    const Image image = x_->Grab(window_);
    Shown shown;
    shown.found = true;
    shown.title = x_->Title(window_);
    shown.width = image.width;
    shown.height = image.height;
    shown.x11 = true;
    shown.id = long(window_);
    shown.pid = pid;
    return shown;
}

void XDesktop::Close()
{
    switch (row().desktop().closing) {
    case Closing::Kill:
        // The window that showed the picture has the keyboard: the manager gave it on mapping.
        Run(kill_);
        break;
    case Closing::WindowManager:
    case Closing::CloseButton:
    case Closing::AltF4:
        x_->Close(window_);
        break;
    }
}

void XDesktop::KillServer()
{
    x_.reset();
    server_.Kill();
}

std::string XDesktop::ServerName() const
{
    return "X server \"" + server_.name() + "\"";
}

std::set<pid_t> XDesktop::ServerProcesses() const
{
    std::set<pid_t> processes = Descendants(manager_.pid);
    processes.insert({server_.pid(), manager_.pid});
    if (session_) {
        processes.insert(session_->busPid());
    }
    return processes;
}

Launcher XDesktop::Through() const
{
    Launcher launcher = row().launcher;
    launcher.environment.insert(launcher.environment.begin(), own_.begin(), own_.end());
    return launcher;
}

bool XDesktop::Run(const std::vector<std::string>& words, double timeoutSeconds)
{
    Launcher tool = Through();
    tool.words = {};
    Program program = ::Launch(words.front(), {words.begin() + 1, words.end()}, {}, tool);
    const Ending ending = WaitForExit(program, timeoutSeconds);
    return ending.exited && ending.status == 0;
}

// One wine session per prefix at a time: it would put its desktop on the display of the first.
// wineboot makes the prefix on the first run (that takes a while) and starts wine's own
// processes on this display, as a system is up before a program starts on Windows.
void XDesktop::StartWine()
{
    locked_ = open((row().winePrefix + ".lock").c_str(),
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (locked_ < 0 || flock(locked_, LOCK_EX) != 0) {
        error_ = "could not lock " + row().winePrefix + ".lock";
        return;
    }
    if (!Run({row().wineboot, "--init"}, 300)) {
        error_ = "wineboot --init failed in " + row().winePrefix;
    }
}

// Every process of the prefix, so that none lives on against a server that is gone.
void XDesktop::StopWine()
{
    Run({row().wineserver, "--kill"});
    Run({row().wineserver, "--wait"});
}
