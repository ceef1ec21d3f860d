/*
 * Makes a private runtime folder with a home inside it, and on request a D-Bus session bus
 * listening on a socket there. The constructor reports failure through error_ rather than
 * throwing, so the destructor still runs and clears up whatever was made. Environment() builds its
 * values from path_, so it is of use only once the folder exists.
 */
#include "session_folder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

SessionFolder::SessionFolder(const std::string& name, double timeoutScale,
                             const std::string& display, bool bus)
    : hasBus_(bus)
{
    std::string dir = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(dir.data()) == nullptr) {
        error_ = "cannot make a runtime folder in " + fs::temp_directory_path().string();
        return;
    }
    // Set only after mkdtemp has filled in the name, so the destructor never removes a folder that
    // was not made.
    path_ = dir;
    // Parents come before children, since mkdir makes one level at a time.
    for (const char* sub : {"/home", "/home/.config", "/home/.local", "/home/.local/share",
                            "/home/.local/state", "/home/.cache"}) {
        mkdir((path_ + sub).c_str(), 0700);
    }
    if (!hasBus_) {
        return;
    }
    std::vector<std::string> environment = Environment();
    if (!display.empty()) {
        environment.push_back(display);
    }
    // The bus answers once its socket is there: dbus-daemon makes it before it reads a message.
    bus_ = Launch(DBUS_DAEMON,
                  {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + path_ + "/bus"},
                  environment);
    const auto start = std::chrono::steady_clock::now();
    std::error_code ignored;
    while (!fs::is_socket(path_ + "/bus", ignored)) {
        // An early exit of the daemon ends the wait at once; otherwise a timeoutScale of 3 allows
        // 30 s.
        if (HasEnded(bus_.pid) || SecondsSince(start) > 10 * timeoutScale) {
            error_ = "dbus-daemon did not start a session bus in " + path_;
            return;
        }
        Pause(10);
    }
}

SessionFolder::~SessionFolder()
{
    // The bus goes first, as its socket lies in the folder removed next.
    EndWithWhatItStarted(bus_, SIGTERM);
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::vector<std::string> SessionFolder::Environment() const
{
    const std::string home = path_ + "/home";
    return {"XDG_RUNTIME_DIR=" + path_,
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_DATA_HOME=" + home + "/.local/share",
            "XDG_STATE_HOME=" + home + "/.local/state",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "DBUS_SESSION_BUS_ADDRESS" + (hasBus_ ? "=unix:path=" + path_ + "/bus" : ""),
            "GSETTINGS_BACKEND=memory",
            "DISPLAY",
            "WAYLAND_DISPLAY",
            "SDL_VIDEODRIVER"};
}
