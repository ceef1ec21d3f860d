#pragma once

// What a desktop session gives the programs in it, made anew for one desktop of the tests: a
// runtime folder (XDG_RUNTIME_DIR) that also serves as the session's home, so that a desktop
// reads and writes nothing of the machine's user, and a D-Bus session bus of its own, which
// GNOME's, KDE's and Xfce's window managers need.

#include "program.h"

#include <string>
#include <vector>

class SessionFolder {
public:
    // `name` names the folder: "veltrano-mutter-XXXXXX" in the temporary folder. `display`,
    // when given ("DISPLAY=:3"), is what the bus hands the services it starts, as a session's
    // start-up gives it (dbus-update-activation-environment): without it, a service that needs
    // the display cannot start.
    // Without `bus`, the folder alone, and the session's programs find no bus.
    explicit SessionFolder(const std::string& name, double timeoutScale = 1,
                           const std::string& display = "", bool bus = true);
    ~SessionFolder();
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;

    // "" once the folder and the bus are there; else why not.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Its bus's process; none (-1) without a bus.
    pid_t busPid() const { return bus_.pid; }
    // The session's environment, as Launch takes changes: the runtime folder, the home and the
    // XDG folders in it, the bus, settings in memory, and no display yet.
    std::vector<std::string> Environment() const;

private:
    std::string error_;
    std::string path_;
    Program bus_;
    bool hasBus_;
};
