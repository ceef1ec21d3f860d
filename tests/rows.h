#pragma once

// The rows that the program is tested and measured on, from one table (rows.cpp): a desktop,
// the way the program reaches it, the SDL it runs on and how it is launched. The test names, the
// benchmark's list and the table in docs/testing.md all come from that table.

#include "program.h"

#include <ostream>
#include <string>
#include <vector>

// The class that starts a desktop and looks at its windows (desktop.h).
enum class DesktopClass {
    X,          // XDesktop: an Xvfb of its own under an X11 window manager, the row's command
    Sway,       // SwayDesktop: a headless sway of its own
    Weston,     // WestonDesktop: weston's desktop nested in an Xvfb of its own
    KWin,       // KWinDesktop: KDE's kwin_wayland, started as Plasma does, nested likewise
    GnomeShell, // GnomeShellDesktop: GNOME Shell on Wayland, headless
};

// The X server that an X11 desktop runs on.
enum class XServerKind {
    Xvfb, // a virtual one
    Xorg, // a real Xorg with the dummy video driver, for a window manager that wants one
};

// How a user closes the window on a desktop, as its class does it.
enum class Closing {
    WindowManager, // the X window manager's close (_NET_CLOSE_WINDOW), as its frame's button does
    Kill,          // the desktop's kill command (DesktopSpec::kill) on the window
    CloseButton,   // a click on the close button of the frame that libdecor's plugin draws
    AltF4,         // Alt+F4 to the window in front, once it has the keyboard
};

// A desktop as the table declares it: what its class must be told, and the README's facts.
struct DesktopSpec {
    const char* name; // as its users know it: "openbox", "kwin_x11", "sway"
    DesktopClass starts;
    // For an X11 window manager: its command line, words split at spaces, the first one found
    // on PATH when the desktop starts; "" for the others, whose classes know their commands.
    const char* command;
    // With a D-Bus session bus and a home of its own, as GNOME, KDE and Xfce run their window
    // managers.
    bool ownSession;
    const char* description; // for the docs' table and the benchmark's heading
    XServerKind server;      // for an X11 window manager
    // What its class writes into the config it hands the desktop, beside what the class itself
    // sets there (sway's output and Xwayland); "" for none.
    const char* config;
    Closing closing;
    // With Closing::Kill: the command line that closes the window, words split at spaces, the
    // first one found on PATH; it runs with the desktop's display and sockets. "" for the others.
    const char* kill;
    // Its frame has a close button at the right end of an X11 title bar (the Frame suite's check).
    bool closeButton;
    // The README's facts: a note on the ways ("" or what the ways column adds, in parentheses),
    // and the versions the tests run on, as Debian 12, Debian 13 and Debian testing install them.
    const char* note;
    const char* debian12;
    const char* debian13;
    const char* testing;
};

// How the program reaches the desktop's display.
enum class Way {
    X11,      // an X server's window manager: DISPLAY and SDL's X11 driver
    Wayland,  // natively: WAYLAND_DISPLAY and SDL's Wayland driver
    Xwayland, // as an X client of the compositor's Xwayland: DISPLAY and SDL's X11 driver
    Session,  // both displays, as GNOME and KDE sessions set them, and SDL choosing its driver
};

// How the program is started.
enum class LaunchedBy {
    Itself,   // by itself
    Wine,     // the Windows build, under wine
    Valgrind, // under valgrind memcheck, the whole run only
};

// The SDL the program runs on.
enum class Sdl {
    System,  // the system's SDL2
    OnSdl3,  // sdl2-compat and its SDL3 from the folder that scripts/sdl3.sh fills
    Windows, // the Windows build's own
};

// A row as the table declares it; Rows() below makes it one row per SDL.
struct RowSpec {
    // The test names' and the benchmark's, spelled out: on the system's SDL (or the Windows
    // build's own), and on SDL2 on SDL3 ("" for the Windows build, which has no other).
    const char* name;
    const char* onSdl3;
    const DesktopSpec* desktop;
    Way way;
    LaunchedBy launchedBy;
    // The stress tests too (20 launch/close cycles; 10,000 mouse motions with userActions).
    bool stress;
    // What a user does to a window under an X window manager: cover, minimise, mouse motion.
    bool userActions;
};

// What this build has, from CMake (the generated built_here.txt, BuiltFrom below): where a fact
// is empty or false, the rows that need it are not made, and the run's first line says so
// (test.sh).
struct Built {
    std::string veltrano, floor; // the Linux programs
    std::string windowsDir;      // the Windows build; "" when the wine rows are not built
    std::string wine, wineboot, wineserver, winePrefix;
    std::string valgrind; // "" in the sanitizers' tree
    std::string valgrindSuppressions;
    std::string sdl3Libs;          // "" when no SDL3 rows are configured
    bool systemSdl2OnSdl3 = false; // the system's SDL2 is sdl2-compat: every row is on SDL3
    bool gnome = false;            // the GNOME rows
    // Xorg, where the dummy video driver and a mutter with an X11 session (GNOME 48 and
    // earlier) are here; "" where they are not.
    std::string xorg;
};

// One row that a test or the benchmark runs on.
struct Row {
    std::string name; // the RowSpec's for its SDL: "X11", "KWinXwayland", "X11OnSDL3UnderValgrind"
    const RowSpec* declared = nullptr;
    Sdl sdl = Sdl::System;
    std::string veltrano; // the program, and the floor program that the benchmark sets beside it
    std::string floor;
    Launcher launcher;      // how both are started
    std::string winePrefix; // with wine: the prefix, whose processes count as the program's
    std::string wineboot, wineserver; // and its tools, which make and end its session
    std::string xorg;                 // the Xorg that a desktop on a real Xorg starts
    bool sdl3 = false;                // the process loads SDL3 through sdl2-compat

    const DesktopSpec& desktop() const { return *declared->desktop; }
    Way way() const { return declared->way; }
    // The Linux build: it takes quit signals and names a lost display.
    bool linuxBuild() const { return declared->launchedBy != LaunchedBy::Wine; }
    // false: the whole run only, which under valgrind takes long enough.
    bool everyTest() const { return declared->launchedBy != LaunchedBy::Valgrind; }
    bool stress() const { return declared->stress; }
    bool userActions() const { return declared->userActions; }
};

// What a build has, from its key=value lines, one a line, every key of Built once ("veltrano",
// "windowsDir", "systemSdl2OnSdl3"...; true and false for the yes-or-no facts). Throws
// std::runtime_error naming a line it cannot read, a key it does not know or one it lacks.
Built BuiltFrom(const std::string& text);

// For gtest's messages: the row's name.
void PrintTo(const Row& row, std::ostream* out);

// The table as declared, every row whether this build has it or not.
const std::vector<RowSpec>& RowSpecs();
// The rows that `built` has, on each SDL it has.
std::vector<Row> RowsOf(const Built& built);
// Why a row of the table is not built here; "" when it is.
std::string NotBuilt(const RowSpec& declared, const Built& built);
// The row in words, for the benchmark's heading: "through its Xwayland, on a headless sway".
std::string Describe(const Row& row);
// The table as docs/testing.md shows it, in Markdown.
std::string RowsMarkdown();
// The desktops of the table as the README shows them, in Markdown: each with its rows, the ways
// they reach it, how a user closes the window there and the versions the tests run on, all from
// its DesktopSpec.
std::string DesktopsMarkdown();
