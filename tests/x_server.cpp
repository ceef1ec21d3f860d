#include "x_server.h"

#include "program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// A new file at `path`, never one planted there, holding `text`; false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && written;
}

// An Xauthority file with one MIT-MAGIC-COOKIE-1 entry of 16 random bytes, for any address and
// any display number (family FamilyWild, empty address and number). Each field is a 16-bit
// big-endian length, then the bytes. False when it cannot be written.
bool WriteCookie(const std::string& path)
{
    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != ssize_t(sizeof cookie)) {
        return false;
    }
    const std::string name = "MIT-MAGIC-COOKIE-1";
    std::string entry = {'\xFF', '\xFF', 0, 0, 0, 0, 0, char(name.size())};
    entry += name;
    entry += {0, char(sizeof cookie)};
    entry.append(reinterpret_cast<const char*>(cookie), sizeof cookie);
    return WriteFile(path, entry);
}

// Xorg's configuration: the dummy driver, a monitor whose ranges take any mode, so that the
// screen is 1280x1024 and not the driver's 1024x768, and no input hot-plugging, which would
// look for the machine's devices: the server's virtual core keyboard and pointer (and XTest)
// are all the tests use.
const char kXorgConfig[] = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 16384
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 1280 1024
        Modes "1280x1024"
    EndSubSection
EndSection
)";

} // namespace

XServer::XServer(const std::vector<std::string>& extraArgs, const std::string& xorg)
{
    std::string dir = "/tmp/veltrano-xserver-XXXXXX";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp == '/') {
        dir = std::string(tmp) + "/veltrano-xserver-XXXXXX";
    }
    if (mkdtemp(dir.data()) == nullptr) {
        return;
    }
    dir_ = dir;
    authority_ = dir_ + "/cookie";
    if (!WriteCookie(authority_)) {
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // -noreset: when its last client goes, a server resets, and refuses connections meanwhile.
    std::vector<std::string> args = {
        "-displayfd", std::to_string(fds[1]), "-auth", authority_, "-noreset", "-nolisten", "tcp"};
    if (xorg.empty()) {
        args.insert(args.end(), {"-screen", "0", "1280x1024x24"});
    } else {
        // Xorg itself, not Debian's /usr/bin/Xorg, which runs the setuid Xorg.wrap where
        // xserver-xorg-legacy is installed: that lets only console users in. On the dummy
        // driver the server needs no root. -sharevts and -novtswitch: it takes no virtual
        // terminal from the machine's console.
        config_ = dir_ + "/xorg.conf";
        log_ = dir_ + "/xorg.log";
        if (!WriteFile(config_, kXorgConfig)) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        args.insert(args.end(), {"-config", config_, "-logfile", log_, "-sharevts", "-novtswitch"});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    xvfb_ = Launch(xorg.empty() ? XVFB : xorg, args, {}, {}, nullptr, [&fds] {
        close(fds[0]);
        fcntl(fds[1], F_SETFD, 0); // the one descriptor Xvfb is handed, beside its standard ones
        freopen("/dev/null", "w", stderr); // its start-up chatter is no test's business
    });
    close(fds[1]);
    // Xvfb writes the display number and a line feed once it accepts connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    if (c == '\n' && !number.empty()) {
        name_ = ":" + number;
    }
    close(fds[0]);
    if (const char* before = std::getenv("XAUTHORITY")) {
        hadAuthority_ = true;
        authorityBefore_ = before;
    }
    setenv("XAUTHORITY", authority_.c_str(), 1);
}

void XServer::Kill()
{
    if (xvfb_.pid > 0) {
        kill(xvfb_.pid, SIGKILL);
        WaitForExit(xvfb_, 5);
    }
}

XServer::~XServer()
{
    if (xvfb_.pid > 0) {
        kill(xvfb_.pid, SIGTERM);
        WaitForExit(xvfb_, 10);
    }
    if (!dir_.empty()) {
        unlink(authority_.c_str());
        if (!config_.empty()) {
            // Xorg keeps the log of the server before as .old.
            for (const std::string& file : {config_, log_, log_ + ".old"}) {
                unlink(file.c_str());
            }
        }
        rmdir(dir_.c_str());
    }
    if (hadAuthority_) {
        setenv("XAUTHORITY", authorityBefore_.c_str(), 1);
    } else if (!authority_.empty()) {
        unsetenv("XAUTHORITY");
    }
}
