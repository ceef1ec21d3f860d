#include "desktop.h"

#include "built_here.h"
#include "cpu.h"
#include "kwin_desktop.h"
#include "nested_desktop.h"
#include "sway_desktop.h"
#include "weston_desktop.h"
#include "x_desktop.h"

#include <stdexcept>

const std::vector<Row>& Rows()
{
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
    case DesktopClass::Mutter:
        // GNOME's compositor as its Wayland session runs it, nested in the Xvfb's window.
        return std::make_unique<NestedDesktop>(
            row, "mutter",
            std::vector<std::string>{MUTTER, "--wayland", "--nested",
                                     "--wayland-display=wayland-mutter"},
            "wayland-mutter");
    case DesktopClass::KWin:
        return std::make_unique<KWinDesktop>(row);
    }
    throw std::invalid_argument("no class starts " + row.name);
}

double Desktop::CpuPercent(pid_t pid, double seconds, double* processes) const
{
    return ::CpuPercent(pid, seconds, row_.winePrefix, processes);
}
