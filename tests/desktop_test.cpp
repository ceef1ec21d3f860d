// The real program in a real window, on every row of the table (rows.cpp): the same checks on
// each, on servers of each test's own.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "cpu.h"
#include "desktop.h"
#include "lost_display_line.h"
#include "quit_signals.h"
#include "x_session.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

std::string NameOf(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// The program on one desktop, started anew for each test.
class OnADesktop {
protected:
    void StartDesktop(const Row& row)
    {
        desktop = Desktop::Start(row);
        ASSERT_EQ(desktop->Error(), "");
    }

    void StopDesktop()
    {
        if (program.pid > 0) {
            WaitForExit(program, 0); // kills what a failed test left running
        }
        desktop.reset();
    }

    // Starts the program and waits until its window shows the picture.
    Shown Start(const std::vector<std::string>& args = {})
    {
        program = desktop->Launch(args);
        std::string report;
        const Shown shown = desktop->WaitForPictureOf(program.pid, TestName() + "-start", report);
        EXPECT_EQ(report, "");
        if (!shown.found && HasEnded(program.pid)) {
            ADD_FAILURE() << "the program ended first: "
                          << testing::PrintToString(WaitForExit(program, 0));
        }
        return shown;
    }

    // Closes the window as a user does, and expects an orderly, silent end.
    void CloseAndExpectCleanExit()
    {
        desktop->Close();
        ExpectCleanExit();
    }

    void ExpectCleanExit() { EXPECT_EQ(WaitForExit(program, 10), Exit(0, "")); }

    static std::string TestName()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        return name;
    }

    std::unique_ptr<Desktop> desktop;
    Program program;
};

class DesktopTest : public OnADesktop, public testing::TestWithParam<Row> {
protected:
    void SetUp() override { StartDesktop(GetParam()); }
    void TearDown() override { StopDesktop(); }
};

// The files mapped into the process whose names begin with `library`, from /proc/PID/maps;
// under valgrind, the program's are mapped into valgrind's process.
std::set<std::string> Mapped(pid_t pid, const std::string& library)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> paths;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos) {
            const std::string path = line.substr(slash);
            if (std::filesystem::path(path).filename().string().rfind(library, 0) == 0) {
                paths.insert(path);
            }
        }
    }
    return paths;
}

// The Linux build runs on the SDL its row names: the system's SDL2, with no SDL3 in the
// process; or sdl2-compat, the libSDL2-2.0.so.0 beside the libSDL3.so.0 that it loaded.
void ExpectTheRowsSdl(const Row& row, pid_t pid)
{
    if (!row.linuxBuild()) {
        return; // the Windows build has its SDL inside
    }
    const std::set<std::string> sdl2 = Mapped(pid, "libSDL2-2.0.so.0");
    const std::set<std::string> sdl3 = Mapped(pid, "libSDL3.so.0");
    ASSERT_EQ(sdl2.size(), 1u) << "mapped SDL2 libraries: " << testing::PrintToString(sdl2);
    if (!row.sdl3) {
        EXPECT_TRUE(sdl3.empty()) << "SDL3 in the process: " << testing::PrintToString(sdl3);
        return;
    }
    ASSERT_EQ(sdl3.size(), 1u) << "mapped SDL3 libraries: " << testing::PrintToString(sdl3);
    const auto folder = [](const std::string& path) {
        return std::filesystem::path(path).parent_path().string();
    };
    EXPECT_EQ(folder(*sdl2.begin()), folder(*sdl3.begin())) << "SDL2 is not sdl2-compat";
}

// The whole run a user sees, on every desktop, valgrind's included; on the row's SDL.
class WholeRun : public DesktopTest {};

TEST_P(WholeRun, ShowsTheExactPictureIn640x480WindowTitledVeltranoAndClosesWithStatusZero)
{
    const Shown shown = Start();
    ASSERT_TRUE(shown.found);
    EXPECT_EQ(shown.title, "Veltrano");
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);
    ExpectTheRowsSdl(GetParam(), program.pid);
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WholeRun, testing::ValuesIn(Rows()), NameOf);

// The rest, on every desktop where a run takes a second, not ten.
class OnEveryDesktop : public DesktopTest {};

TEST_P(OnEveryDesktop, ArgumentsChangeNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"-x", "", "%s%n%s", "Veltrano"},
        std::vector<std::string>(200, "--fullscreen"),
        {"\xC3\xBC\xE2\x9C\x93", "640", "480", "/dev/null"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE("first argument: " + args.front() + ", " + std::to_string(args.size()) +
                     " in all");
        ASSERT_TRUE(Start(args).found);
        CloseAndExpectCleanExit();
    }
}

// The whole output is the error line, byte for byte: on Windows, a text-mode stdout would end it
// in "\r\n". The text after the colon is SDL's own.
TEST_P(OnEveryDesktop, AnUnknownVideoDriverGivesExactlyTheErrorLine)
{
    program = desktop->Launch({}, {"SDL_VIDEODRIVER=nonexistent"});
    EXPECT_EQ(WaitForExit(program, 10),
              Exit(1, "Error in CSDL::Init : nonexistent not available\n"));
}

// A spinning wait would show as about 100 here. Under wine this is the program's process alone:
// wine's own processes idle at a few percent of their own (the benchmark counts them).
TEST_P(OnEveryDesktop, SleepsWhileThePictureStands)
{
    ASSERT_TRUE(Start().found);
    EXPECT_LT(CpuPercent(program.pid, 2.0), 5.0) << "(nan: its CPU time could not be read)";
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnEveryDesktop, testing::ValuesIn(RowsWhere([](const Row& row) {
                             return row.everyTest();
                         })),
                         NameOf);

// Many runs or many events, on every desktop where they take seconds.
class Stress : public DesktopTest {};

TEST_P(Stress, TwentyLaunchCloseCycles)
{
    for (int cycle = 1; cycle <= 20; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(Start().found);
        CloseAndExpectCleanExit();
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, Stress,
                         testing::ValuesIn(RowsWhere([](const Row& row) { return row.stress(); })),
                         NameOf);

// What the Linux build does on its own: quit signals (Windows has none, and wine answers SIGTERM
// with status 143) and the line for a lost display.
class LinuxBuild : public DesktopTest {};

// SIGTERM and SIGINT become a quit request, which ends the program in order.
TEST_P(LinuxBuild, SigtermAndSigintEndWithStatusZero)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_TRUE(Start().found);
        kill(program.pid, signal);
        ExpectCleanExit();
    }
}

// At any moment, start-up included, SIGINT and SIGTERM end the program with status 0 within a
// second.
TEST_P(LinuxBuild, QuitSignalsAtRandomMomentsEndWithStatusZeroWithinASecond)
{
    EXPECT_EQ(QuitAtRandomMoments(
                  program, [this] { return desktop->Launch(); },
                  [this] { return desktop->ServerProcesses(); }, 20),
              "");
}

// A quit signal the parent set to be ignored stays ignored: the program leaves it so, with no
// handler of its own, and a signal sent is dropped on the spot. The other one still ends the
// program with status 0.
TEST_P(LinuxBuild, AQuitSignalTheParentIgnoredStaysIgnored)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const int other = signal == SIGTERM ? SIGINT : SIGTERM;
        std::signal(signal, SIG_IGN);
        program = desktop->Launch();
        std::signal(signal, SIG_DFL);
        for (int i = 0; i < 10000 && !StatusHasSignal(program.pid, "SigCgt:", other); ++i) {
            Pause(1);
        }
        ASSERT_TRUE(StatusHasSignal(program.pid, "SigCgt:", other))
            << "the program never took " << strsignal(other);
        EXPECT_TRUE(StatusHasSignal(program.pid, "SigIgn:", signal));
        EXPECT_FALSE(StatusHasSignal(program.pid, "SigCgt:", signal));
        kill(program.pid, signal);
        EXPECT_FALSE(HasEnded(program.pid));
        kill(program.pid, other);
        EXPECT_EQ(WaitForExit(program, 1), Exit(0, ""));
    }
}

// A display server that freezes while the picture stands (a stopped Xvfb, a suspended remote
// display) must not hold a quit signal back: status 0 within a second of the program's own all
// the same.
TEST_P(LinuxBuild, AQuitSignalEndsTheProgramOnAFrozenDisplay)
{
    ASSERT_TRUE(Start().found);
    // Thawed whatever happens: the desktop's own end needs its servers.
    struct Frozen {
        std::set<pid_t> processes;
        explicit Frozen(std::set<pid_t> frozen) : processes(std::move(frozen))
        {
            for (const pid_t pid : processes) {
                kill(pid, SIGSTOP);
            }
        }
        ~Frozen()
        {
            for (const pid_t pid : processes) {
                kill(pid, SIGCONT);
            }
        }
    };
    const Frozen frozen(desktop->ServerProcesses());
    ASSERT_FALSE(frozen.processes.empty());
    EXPECT_EQ(QuitWithinASecond(program, SIGTERM, frozen.processes), "");
}

// A lost display server is no user's close: status 1, and the line of the operation that saw
// it. Through Xwayland, the X server goes with sway.
TEST_P(LinuxBuild, LosingTheDisplayServerGivesTheLineAndStatusOne)
{
    ASSERT_TRUE(Start().found);
    const std::string lost = desktop->ServerName();
    desktop->KillServer();
    const Ending ending = WaitForExit(program, 10);
    // On Wayland the line ends with the system's text for the failure (errno).
    const bool wayland = lost.rfind("Wayland", 0) == 0;
    EXPECT_TRUE(ending.exited && ending.status == 1 &&
                IsLostDisplayLine(ending.output, lost, wayland))
        << "expected status 1 and the line for the " << lost << "; "
        << testing::PrintToString(ending);
}

INSTANTIATE_TEST_SUITE_P(Desktops, LinuxBuild, testing::ValuesIn(RowsWhere([](const Row& row) {
                             return row.everyTest() && row.linuxBuild();
                         })),
                         NameOf);

// The window's frame as a user sees it under an X11 window manager: a title bar, with the title
// and the close button drawn in it, in one colour where the manager cannot draw it. Read off the
// root window as the server shows it: `xwd -root` reads each window through its own visual
// instead, where there are several, and shows mutter 43's frame around SDL's DirectColor window
// black, while the compositor shows it drawn.
class Frame : public DesktopTest {};

TEST_P(Frame, HasATitleBarWithTheTitleAndACloseButtonDrawn)
{
    ASSERT_TRUE(Start().found);
    const Image bar = desktop->X()->GrabTitleBar(desktop->XWindow());
    ASSERT_GE(bar.height, 12) << "no title bar above the window (_NET_FRAME_EXTENTS)";
    // Each of these managers' default layouts puts the close button last, at the bar's right
    // end, within two bar heights of its edge; the title stands left of it.
    const int buttons = bar.width - 2 * bar.height;
    const int title = StandingOut(bar, 0, buttons);
    const int close = StandingOut(bar, buttons, bar.width);
    const int kDrawn = 10; // pixels: a glyph's strokes, not a stray pixel
    if (title < kDrawn || close < kDrawn) {
        ADD_FAILURE() << title << " pixels of a title, " << close
                      << " of a close button stand out of the bar; its screenshot in "
                      << SaveScreenshot(bar, TestName() + "-title-bar");
    }
    CloseAndExpectCleanExit();
}

// Where the row's window manager draws a close button (its DesktopSpec says).
INSTANTIATE_TEST_SUITE_P(Desktops, Frame, testing::ValuesIn(RowsWhere([](const Row& row) {
                             return row.everyTest() && row.way() == Way::X11 &&
                                    row.desktop().starts == DesktopClass::X &&
                                    row.desktop().closeButton;
                         })),
                         NameOf);

// The rows that the table marks for a user's actions: they run under an X window manager.
bool TakesUserActions(const Row& row)
{
    return row.everyTest() && row.userActions();
}

// Under an X window manager: what may happen to the window while the picture stands. None of it
// may change the picture, and the program still closes cleanly.
class PictureSurvives : public DesktopTest {
protected:
    void After(const std::function<void(XSession&, Window)>& act)
    {
        ASSERT_TRUE(Start().found);
        XSession& x = *desktop->X();
        const Window window = desktop->XWindow();
        act(x, window);
        EXPECT_EQ(x.WaitForPicture(window, TestName() + "-after"), "");
        CloseAndExpectCleanExit();
    }
};

TEST_P(PictureSurvives, MouseMotion)
{
    After([](XSession& x, Window window) {
        for (int i = 0; i < 50; ++i) {
            x.MoveMouseOver(window, (i * 37) % 640, (i * 23) % 480);
        }
    });
}

TEST_P(PictureSurvives, CoverAndUncover)
{
    After([](XSession& x, Window window) {
        const Window cover = x.Cover(window, 0x3366CC);
        // Make sure the cover really replaced the picture before it goes.
        EXPECT_EQ(x.ScreenPixel(window, 0, 0), 0x3366CCu) << "cover not shown";
        x.Uncover(cover);
    });
}

TEST_P(PictureSurvives, MinimiseAndRestore)
{
    After([](XSession& x, Window window) {
        x.Minimise(window);
        ASSERT_TRUE(x.WaitUntilShown(window, false, 5)) << "not minimised";
        x.Restore(window);
        ASSERT_TRUE(x.WaitUntilShown(window, true, 5)) << "not restored";
    });
}

INSTANTIATE_TEST_SUITE_P(Desktops, PictureSurvives, testing::ValuesIn(RowsWhere(TakesUserActions)),
                         NameOf);

// One thing a window manager may do: show the first frame wrong; the focus it gives the window
// it has taken brings the picture back. Not under wine: there the picture did not come back after
// the X focus was taken and given back, which wine need not pass on as a focus change.
class PictureSurvivesOnTheLinuxBuild : public PictureSurvives {};

TEST_P(PictureSurvivesOnTheLinuxBuild, FrameMissedThenFocused)
{
    After([](XSession& x, Window window) {
        // A late event of the start may have the program draw over the black at once: then it is
        // drawn again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            x.Blacken(window);
            Pause(20);
            if (x.ScreenPixel(window, 0, 0) == 0) {
                break;
            }
        }
        EXPECT_EQ(x.ScreenPixel(window, 0, 0), 0u) << "not blackened";
        x.Refocus(window);
    });
}

INSTANTIATE_TEST_SUITE_P(Desktops, PictureSurvivesOnTheLinuxBuild,
                         testing::ValuesIn(RowsWhere([](const Row& row) {
                             return TakesUserActions(row) && row.linuxBuild();
                         })),
                         NameOf);

class StressUnderAnXWindowManager : public DesktopTest {};

TEST_P(StressUnderAnXWindowManager, TenThousandMouseMotionsLeaveItIdleAndQuickToClose)
{
    ASSERT_TRUE(Start().found);
    XSession& x = *desktop->X();
    const Window window = desktop->XWindow();
    for (int i = 0; i < 10000; ++i) {
        x.MoveMouseOver(window, (i * 37) % 640, (i * 23) % 480, /*sync=*/false);
    }
    XSync(x.display(), False);
    EXPECT_EQ(x.WaitForPicture(window, TestName()), "");
    // Let it drain the queue, then it must fall back to sleeping.
    CpuPercent(program.pid, 1.0);
    EXPECT_LT(CpuPercent(program.pid, 1.0), 5.0);
    x.Close(window);
    const Ending ending = WaitForExit(program, 10);
    EXPECT_EQ(ending, Exit(0, ""));
    // It takes about 25 ms; a backlog of motion events ahead of the close would take seconds.
    // The margin is for a machine busy with the other tests.
    EXPECT_LT(ending.seconds, 0.5) << "from the close request to the exit";
}

INSTANTIATE_TEST_SUITE_P(Desktops, StressUnderAnXWindowManager,
                         testing::ValuesIn(RowsWhere([](const Row& row) {
                             return row.stress() && TakesUserActions(row);
                         })),
                         NameOf);

} // namespace
