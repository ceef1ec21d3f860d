/*
 * Turns the facts CMake wrote into the table's rows and, for a given row, creates the class that
 * starts its desktop. It also holds what those classes share: the environment changes that send
 * the program the row's way, and the check that its window came that way. Both switch on the row's
 * way, so they must agree on what each way means.
 */
#include "desktop.h"

#include "cpu.h"
#include "gnome_shell_desktop.h"
#include "kwin_desktop.h"
#include "sway_desktop.h"
#include "weston_desktop.h"
#include "x_desktop.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// What this tree has: the file that CMake writes at configure time (tests/CMakeLists.txt).
Built BuiltHere()
{
    std::ifstream file(BUILT_HERE);
    std::ostringstream text;
    text << file.rdbuf();
    // Tests the open only: copying through rdbuf() leaves this stream's state alone, so an empty
    // file goes on to BuiltFrom as "".
    if (!file) {
        throw std::runtime_error(std::string("cannot read ") + BUILT_HERE);
    }
    try {
        return BuiltFrom(text.str());
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(BUILT_HERE) + ": " + error.what());
    }
}

} // namespace

const std::vector<Row>& Rows()
{
    // Built on the first call and kept until the program exits, so references into it stay valid;
    // if building throws, the next call tries again.
    static const std::vector<Row> rows = RowsOf(BuiltHere());
    return rows;
}

std::vector<Row> RowsWhere(bool (*keep)(const Row&))
{
    std::vector<Row> kept;
    for (const Row& row : Rows()) {
        if (keep(row)) {
            kept.push_back(row);
        }
    }
    return kept;
}

const Row* RowNamed(const std::string& name, const std::vector<Row>& rows, std::string& names)
{
    // Points into `rows`, so the caller must keep that vector alive and unchanged. The loop runs
    // on past a match because `names` needs every row; of duplicates, the last wins.
    const Row* named = nullptr;
    for (const Row& row : rows) {
        names += (names.empty() ? "" : " | ") + row.name;
        if (row.name == name) {
            named = &row;
        }
    }
    return named;
}

std::unique_ptr<Desktop> Desktop::Start(const Row& row)
{
    // No default: a class added to the enum without a case here fails the build (-Wswitch).
    switch (row.desktop().starts) {
    case DesktopClass::X:
        return std::make_unique<XDesktop>(row);
    case DesktopClass::Sway:
        return std::make_unique<SwayDesktop>(row);
    case DesktopClass::Weston:
        return std::make_unique<WestonDesktop>(row);
    case DesktopClass::GnomeShell:
        return std::make_unique<GnomeShellDesktop>(row);
    case DesktopClass::KWin:
        return std::make_unique<KWinDesktop>(row);
    }
    throw std::invalid_argument("no class starts " + row.name);
}

std::vector<std::string> Desktop::DisplaysForTheRow(const std::vector<std::string>& native,
                                                    const std::vector<std::string>& x) const
{
    std::vector<std::string> changes;
    switch (row_.way()) {
    case Way::Wayland:
        changes = native;
        changes.push_back("SDL_VIDEODRIVER=wayland");
        break;
    case Way::Xwayland:
        changes = x;
        changes.push_back("SDL_VIDEODRIVER=x11");
        break;
    case Way::Session:
        changes = native;
        changes.insert(changes.end(), x.begin(), x.end());
        break;
    case Way::X11:
        break; // a compositor's class refuses the row when it starts
    }
    return changes;
}

std::string Desktop::WayItCame(bool x11) const
{
    // Stays true for a session's row, where either way is right. An Xwayland row with `x11` false
    // gives "the window came natively".
    bool right = true;
    switch (row_.way()) {
    case Way::Wayland:
        right = !x11;
        break;
    case Way::Xwayland:
        right = x11;
        break;
    case Way::Session:
    case Way::X11:
        break;
    }
    return right ? "" : std::string("the window came ") + (x11 ? "through Xwayland" : "natively");
}

double Desktop::CpuPercent(pid_t pid, double seconds, double* processes) const
{
    // The :: is needed: inside the class, the plain name finds this member, which takes no wine
    // prefix.
    return ::CpuPercent(pid, seconds, row_.winePrefix, processes);
}
