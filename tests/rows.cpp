#include "rows.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Each desktop: name, class, command, own session, description, X server; what its class
// writes into its config; how a user closes the window there, with the kill command where that
// is how; whether its frame has a close button; the README's note and Debian 12's, 13's and
// testing's versions.
const DesktopSpec kOpenbox{"openbox",
                           DesktopClass::X,
                           "openbox --sm-disable",
                           /*ownSession=*/false,
                           "openbox on an Xvfb",
                           XServerKind::Xvfb,
                           /*config=*/"",
                           Closing::WindowManager,
                           /*kill=*/"",
                           /*closeButton=*/true,
                           /*note=*/"",
                           "openbox 3.6.1",
                           "openbox 3.6.1",
                           "openbox 3.6.1"};
const DesktopSpec kKWinX11{"kwin_x11",
                           DesktopClass::X,
                           "kwin_x11 --replace",
                           /*ownSession=*/true,
                           "KDE on X11: kwin_x11, compositing, on an Xvfb",
                           XServerKind::Xvfb,
                           /*config=*/"",
                           Closing::WindowManager,
                           /*kill=*/"",
                           /*closeButton=*/true,
                           /*note=*/"",
                           "KWin 5.27.5",
                           "KWin 6.3.6",
                           "KWin 6.7.4"};
const DesktopSpec kXfwm4{"xfwm4",
                         DesktopClass::X,
                         "xfwm4 --compositor=on --replace",
                         /*ownSession=*/true,
                         "Xfce: xfwm4 with its compositor on, on an Xvfb",
                         XServerKind::Xvfb,
                         /*config=*/"",
                         Closing::WindowManager,
                         /*kill=*/"",
                         /*closeButton=*/true,
                         /*note=*/"",
                         "xfwm4 4.18.0",
                         "xfwm4 4.20.0",
                         "xfwm4 4.20.0"};
// GNOME on X11 as its users run it: on a real Xorg, whose dummy video driver stands in for a GPU.
const DesktopSpec kMutterX11{"mutter-x11",
                             DesktopClass::X,
                             "mutter --x11 --replace",
                             /*ownSession=*/true,
                             "GNOME on X11: mutter on a real Xorg (dummy video driver)",
                             XServerKind::Xorg,
                             /*config=*/"",
                             Closing::WindowManager,
                             /*kill=*/"",
                             /*closeButton=*/true,
                             /*note=*/"",
                             "not run: mutter 43.8 drops frames under load (below)",
                             "mutter 48.7, Xorg 21.1.16",
                             "none: GNOME 49 has no X11 session"};
// i3 as Debian installs it: its stock config, given explicitly, since without a config of the
// user's it starts its wizard. It floats a window whose minimum and maximum sizes are equal,
// which SDL sets for a window that cannot be resized; its title bar has no buttons, and its users
// close a window with its kill command, which asks the window to close (WM_DELETE_WINDOW).
const DesktopSpec kI3{"i3",
                      DesktopClass::X,
                      "i3 -c /etc/i3/config",
                      /*ownSession=*/false,
                      "i3 on an Xvfb, its stock config",
                      XServerKind::Xvfb,
                      /*config=*/"",
                      Closing::Kill,
                      /*kill=*/"i3-msg kill",
                      /*closeButton=*/false,
                      /*note=*/"",
                      "i3 4.22",
                      "i3 4.24",
                      "i3 4.25.1"};
// Floating, so that the window keeps its own 640 x 480: tiled, it gets a tile of the whole output
// with its picture centred on grey.
const DesktopSpec kSway{"sway",
                        DesktopClass::Sway,
                        "",
                        /*ownSession=*/false,
                        "a headless sway",
                        XServerKind::Xvfb,
                        /*config=*/"for_window [title=\"^Veltrano$\"] floating enable\n",
                        Closing::Kill,
                        /*kill=*/"swaymsg [title=\"^Veltrano$\"] kill",
                        /*closeButton=*/false,
                        /*note=*/"Xwayland on sway 1.7",
                        "sway 1.7",
                        "sway 1.10",
                        "sway 1.12"};
const DesktopSpec kWeston{"weston",
                          DesktopClass::Weston,
                          "",
                          /*ownSession=*/false,
                          "weston's desktop, pixman renderer, nested in an Xvfb",
                          XServerKind::Xvfb,
                          /*config=*/"",
                          Closing::CloseButton,
                          /*kill=*/"",
                          /*closeButton=*/false,
                          /*note=*/"",
                          "weston 10.0.1, libdecor 0.1.1 (cairo)",
                          "weston 14.0.2, libdecor 0.2.2 (GTK)",
                          "weston 16.0.0, libdecor 0.2.5 (GTK)"};
const DesktopSpec kGnomeShell{"gnome-shell",
                              DesktopClass::GnomeShell,
                              "",
                              /*ownSession=*/false,
                              "GNOME Shell on Wayland, headless",
                              XServerKind::Xvfb,
                              /*config=*/"",
                              Closing::AltF4,
                              /*kill=*/"",
                              /*closeButton=*/false,
                              /*note=*/"Xwayland on Debian 12, on both SDLs",
                              "gnome-shell 43.9, libdecor 0.1.1 (cairo)",
                              "gnome-shell 48.7, libdecor 0.2.2 (GTK)",
                              "gnome-shell 50.5, libdecor 0.2.5 (GTK)"};
const DesktopSpec kKWin{"kwin_wayland",
                        DesktopClass::KWin,
                        "",
                        /*ownSession=*/false,
                        "KDE Plasma: kwin_wayland through its wrapper, Breeze, nested in an Xvfb",
                        XServerKind::Xvfb,
                        /*config=*/"",
                        Closing::AltF4,
                        /*kill=*/"",
                        /*closeButton=*/false,
                        /*note=*/"Xwayland, on both SDLs and both Debians",
                        "KWin 5.27.5",
                        "KWin 6.3.6",
                        "KWin 6.7.4"};

// The stress tests ask the same of the program on every X11 and Wayland server, so the openbox,
// sway and weston rows ask it, and the desktops' own rows do not; under wine they would hold the
// prefix longer than everything else takes. Each row spells out its names, on the system's SDL
// and on SDL2 on SDL3, which rows_test checks against the rule (OnSDL3 before the launcher's
// UnderValgrind).
// clang-format off
const std::vector<RowSpec> kRows = {
    // name                 on SDL3                       desktop       way            launched by           stress user
    {"X11",                 "X11OnSDL3",                  &kOpenbox,    Way::X11,      LaunchedBy::Itself,   true,  true},
    {"Wayland",             "WaylandOnSDL3",              &kSway,       Way::Wayland,  LaunchedBy::Itself,   true,  false},
    {"Xwayland",            "XwaylandOnSDL3",             &kSway,       Way::Xwayland, LaunchedBy::Itself,   true,  false},
    {"Session",             "SessionOnSDL3",              &kSway,       Way::Session,  LaunchedBy::Itself,   true,  false},
    {"Weston",              "WestonOnSDL3",               &kWeston,     Way::Wayland,  LaunchedBy::Itself,   true,  false},
    {"KWinX11",             "KWinX11OnSDL3",              &kKWinX11,    Way::X11,      LaunchedBy::Itself,   false, false},
    {"Xfwm4",               "Xfwm4OnSDL3",                &kXfwm4,      Way::X11,      LaunchedBy::Itself,   false, false},
    {"MutterX11",           "MutterX11OnSDL3",            &kMutterX11,  Way::X11,      LaunchedBy::Itself,   false, false},
    {"I3",                  "I3OnSDL3",                   &kI3,         Way::X11,      LaunchedBy::Itself,   false, false},
    {"KWin",                "KWinOnSDL3",                 &kKWin,       Way::Wayland,  LaunchedBy::Itself,   false, false},
    {"KWinXwayland",        "KWinXwaylandOnSDL3",         &kKWin,       Way::Xwayland, LaunchedBy::Itself,   false, false},
    {"KWinSession",         "KWinSessionOnSDL3",          &kKWin,       Way::Session,  LaunchedBy::Itself,   false, false},
    {"GnomeShell",          "GnomeShellOnSDL3",           &kGnomeShell, Way::Wayland,  LaunchedBy::Itself,   false, false},
    {"GnomeShellXwayland",  "GnomeShellXwaylandOnSDL3",   &kGnomeShell, Way::Xwayland, LaunchedBy::Itself,   false, false},
    {"GnomeShellSession",   "GnomeShellSessionOnSDL3",    &kGnomeShell, Way::Session,  LaunchedBy::Itself,   false, false},
    {"Wine",                "",                           &kOpenbox,    Way::X11,      LaunchedBy::Wine,     false, true},
    {"X11UnderValgrind",    "X11OnSDL3UnderValgrind",     &kOpenbox,    Way::X11,      LaunchedBy::Valgrind, false, false},
};
// clang-format on

// How a user closes the window there, for the README.
std::string ClosedBy(const DesktopSpec& desktop)
{
    switch (desktop.closing) {
    case Closing::WindowManager:
        return "the window manager's close";
    case Closing::Kill:
        return std::string(desktop.name) + "'s `kill`";
    case Closing::CloseButton:
        return "the frame's close button";
    case Closing::AltF4:
        return "Alt+F4";
    }
    return "";
}

// What a row needs beyond the desktop tests: the option or tree that has it, for the docs, and
// whether this build has it.
struct Need {
    const char* where;
    bool (*has)(const Built&);
};

std::vector<Need> NeedsOf(const RowSpec& declared)
{
    std::vector<Need> needs;
    switch (declared.desktop->starts) {
    case DesktopClass::GnomeShell:
        needs.push_back({"`VELTRANO_GNOME_TESTS`", [](const Built& b) { return b.gnome; }});
        break;
    case DesktopClass::X:
        switch (declared.desktop->server) {
        case XServerKind::Xorg:
            needs.push_back({"mutter 44 to 48 (49 has no X11 session; 43 drops frames under "
                             "load) and `xserver-xorg-video-dummy`",
                             [](const Built& b) { return !b.xorg.empty(); }});
            break;
        case XServerKind::Xvfb:
            break;
        }
        break;
    case DesktopClass::Sway:
    case DesktopClass::Weston:
    case DesktopClass::KWin:
        break;
    }
    switch (declared.launchedBy) {
    case LaunchedBy::Wine:
        needs.push_back(
            {"`VELTRANO_WINE_TESTS`", [](const Built& b) { return !b.windowsDir.empty(); }});
        break;
    case LaunchedBy::Valgrind:
        needs.push_back(
            {"not `VELTRANO_SANITIZE`", [](const Built& b) { return !b.valgrind.empty(); }});
        break;
    case LaunchedBy::Itself:
        break;
    }
    return needs;
}

// The SDLs a row runs on here: the Windows build has its own; the Linux build the system's and,
// where configured, sdl2-compat's.
std::vector<Sdl> SdlsOf(const RowSpec& declared, const Built& built)
{
    switch (declared.launchedBy) {
    case LaunchedBy::Wine:
        return {Sdl::Windows};
    case LaunchedBy::Itself:
    case LaunchedBy::Valgrind:
        break;
    }
    if (built.sdl3Libs.empty()) {
        return {Sdl::System};
    }
    return {Sdl::System, Sdl::OnSdl3};
}

Row Make(const RowSpec& declared, Sdl sdl, const Built& built)
{
    Row row;
    row.declared = &declared;
    row.sdl = sdl;
    row.name = sdl == Sdl::OnSdl3 ? declared.onSdl3 : declared.name;
    row.veltrano = built.veltrano;
    row.floor = built.floor;
    row.xorg = built.xorg;
    switch (sdl) {
    case Sdl::System:
        row.sdl3 = built.systemSdl2OnSdl3;
        break;
    case Sdl::OnSdl3:
        // The loader finds sdl2-compat's libSDL2-2.0.so.0 first, and sdl2-compat finds
        // libSDL3.so.0 (it dlopens it by that name) the same way.
        row.sdl3 = true;
        row.launcher.libraries = built.sdl3Libs;
        break;
    case Sdl::Windows:
        row.veltrano = built.windowsDir + "/veltrano.exe";
        row.floor = built.windowsDir + "/bench/veltrano_floor.exe";
        break;
    }
    switch (declared.launchedBy) {
    case LaunchedBy::Itself:
        break;
    case LaunchedBy::Wine:
        // No Mono or Gecko offers (mscoree, mshtml), and no wine chatter on the program's stdout.
        row.launcher.words = {built.wine};
        row.launcher.environment = {"WINEPREFIX=" + built.winePrefix, "WINEDEBUG=-all",
                                    "WINEDLLOVERRIDES=mscoree,mshtml=", "SDL_VIDEODRIVER=windows"};
        row.winePrefix = built.winePrefix;
        row.wineboot = built.wineboot;
        row.wineserver = built.wineserver;
        break;
    case LaunchedBy::Valgrind:
        // Library leaks are suppressed by library in the suppressions file; any other error or
        // a definite leak of the program's own ends the run with status 86, which no test
        // accepts. No gdbserver: its files in TMPDIR are opened without O_EXCL, through any
        // symlink planted there.
        row.launcher.words = {built.valgrind,
                              "--vgdb=no",
                              "--error-exitcode=86",
                              "--leak-check=full",
                              "--errors-for-leak-kinds=definite",
                              "--keep-debuginfo=yes",
                              "--num-callers=40",
                              "--suppressions=" + built.valgrindSuppressions};
        row.launcher.timeoutScale = 20;
        break;
    }
    return row;
}

const char* WayText(Way way)
{
    switch (way) {
    case Way::X11:
        return "X11";
    case Way::Wayland:
        return "natively (Wayland)";
    case Way::Xwayland:
        return "through its Xwayland";
    case Way::Session:
        return "both displays given, SDL choosing";
    }
    return "";
}

const char* RunText(LaunchedBy launchedBy)
{
    switch (launchedBy) {
    case LaunchedBy::Itself:
        return "directly";
    case LaunchedBy::Wine:
        return "the Windows build, under wine";
    case LaunchedBy::Valgrind:
        return "under valgrind memcheck";
    }
    return "";
}

// The tests on a row, but the stress tests and a user's actions, which the table marks.
const char* TestsText(LaunchedBy launchedBy)
{
    switch (launchedBy) {
    case LaunchedBy::Itself:
        return "every test";
    case LaunchedBy::Wine:
        return "every test but the Linux build's (quit signals, the lost display)";
    case LaunchedBy::Valgrind:
        return "the whole run only";
    }
    return "";
}

} // namespace

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const std::vector<RowSpec>& RowSpecs()
{
    return kRows;
}

std::string NotBuilt(const RowSpec& declared, const Built& built)
{
    for (const Need& need : NeedsOf(declared)) {
        if (!need.has(built)) {
            return std::string("needs ") + need.where;
        }
    }
    return "";
}

std::vector<Row> RowsOf(const Built& built)
{
    std::vector<Row> rows;
    for (const Sdl sdl : {Sdl::System, Sdl::Windows, Sdl::OnSdl3}) {
        for (const RowSpec& declared : kRows) {
            if (!NotBuilt(declared, built).empty()) {
                continue;
            }
            for (const Sdl has : SdlsOf(declared, built)) {
                if (has == sdl) {
                    rows.push_back(Make(declared, sdl, built));
                }
            }
        }
    }
    return rows;
}

std::string Describe(const Row& row)
{
    std::string text = std::string(WayText(row.way())) + ", on " + row.desktop().description;
    switch (row.sdl) {
    case Sdl::System:
    case Sdl::Windows:
        break;
    case Sdl::OnSdl3:
        text += ", on SDL2 on SDL3";
        break;
    }
    if (!row.launcher.words.empty()) {
        text += std::string(", ") + RunText(row.declared->launchedBy);
    }
    return text;
}

std::string RowsMarkdown()
{
    std::ostringstream out;
    out << "| rows | desktop | how the program reaches it | started | tests | needs |\n"
           "|---|---|---|---|---|---|\n";
    for (const RowSpec& declared : kRows) {
        // The names as a build with every option makes them.
        Built every;
        every.windowsDir = every.valgrind = every.sdl3Libs = "-";
        every.gnome = true;
        every.xorg = "-";
        std::string names;
        for (const Sdl sdl : SdlsOf(declared, every)) {
            names += std::string(names.empty() ? "" : ", ") + "`" +
                     Make(declared, sdl, every).name + "`";
        }
        std::string tests = TestsText(declared.launchedBy);
        if (declared.stress) {
            tests += ", stress";
        }
        if (declared.userActions) {
            tests += ", a user's actions";
        }
        std::string needs;
        for (const Need& need : NeedsOf(declared)) {
            needs += std::string(needs.empty() ? "" : ", ") + need.where;
        }
        out << "| " << names << " | " << declared.desktop->description << " | "
            << WayText(declared.way) << " | " << RunText(declared.launchedBy) << " | " << tests
            << " | " << (needs.empty() ? "the desktop tests" : needs) << " |\n";
    }
    return out.str();
}

std::string DesktopsMarkdown()
{
    std::ostringstream out;
    out << "| desktop | rows | how the program reaches it | closed by | Debian 12 | Debian 13 "
           "| Debian testing |\n"
           "|---|---|---|---|---|---|---|\n";
    std::vector<const DesktopSpec*> shown;
    for (const RowSpec& first : kRows) {
        const DesktopSpec* desktop = first.desktop;
        if (first.launchedBy != LaunchedBy::Itself ||
            std::find(shown.begin(), shown.end(), desktop) != shown.end()) {
            continue;
        }
        shown.push_back(desktop);
        std::string names, ways;
        for (const RowSpec& declared : kRows) {
            if (declared.desktop == desktop && declared.launchedBy == LaunchedBy::Itself) {
                names += std::string(names.empty() ? "" : ", ") + "`" + declared.name + "`";
                ways += std::string(ways.empty() ? "" : "; ") + WayText(declared.way);
            }
        }
        if (*desktop->note != '\0') {
            ways += std::string(" (") + desktop->note + ")";
        }
        out << "| " << desktop->description << " | " << names << " | " << ways << " | "
            << ClosedBy(*desktop) << " | " << desktop->debian12 << " | " << desktop->debian13
            << " | " << desktop->testing << " |\n";
    }
    return out.str();
}

Built BuiltFrom(const std::string& text)
{
    // One entry for each fact: its key and where it goes.
    struct Text {
        const char* key;
        std::string Built::*fact;
    };
    struct YesNo {
        const char* key;
        bool Built::*fact;
    };
    const Text texts[] = {
        {"veltrano", &Built::veltrano},
        {"floor", &Built::floor},
        {"windowsDir", &Built::windowsDir},
        {"wine", &Built::wine},
        {"wineboot", &Built::wineboot},
        {"wineserver", &Built::wineserver},
        {"winePrefix", &Built::winePrefix},
        {"valgrind", &Built::valgrind},
        {"valgrindSuppressions", &Built::valgrindSuppressions},
        {"sdl3Libs", &Built::sdl3Libs},
        {"xorg", &Built::xorg},
    };
    const YesNo yesNos[] = {
        {"systemSdl2OnSdl3", &Built::systemSdl2OnSdl3},
        {"gnome", &Built::gnome},
    };
    Built built;
    std::set<std::string> read;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("line " + std::to_string(number) +
                                     " has no key=value: " + line);
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (!read.insert(key).second) {
            throw std::runtime_error("the key " + key + " comes twice");
        }
        bool known = false;
        for (const Text& each : texts) {
            if (key == each.key) {
                built.*each.fact = value;
                known = true;
            }
        }
        for (const YesNo& each : yesNos) {
            if (key == each.key) {
                if (value != "true" && value != "false") {
                    throw std::runtime_error(key + " is neither true nor false: " + value);
                }
                built.*each.fact = value == "true";
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error("no fact of a build is called " + key);
        }
    }
    for (const Text& each : texts) {
        if (read.count(each.key) == 0) {
            throw std::runtime_error(std::string("no line tells ") + each.key);
        }
    }
    for (const YesNo& each : yesNos) {
        if (read.count(each.key) == 0) {
            throw std::runtime_error(std::string("no line tells ") + each.key);
        }
    }
    return built;
}
