// The real program in a real window, on the X server named by DISPLAY, under a window manager.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "quit_signals.h"
#include "x_harness.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The program under test: the one built here, or the one VELTRANO_PROGRAM names (the Windows
// build, with VELTRANO_LAUNCHER=wine).
std::string Veltrano()
{
    return ProgramPath("VELTRANO_PROGRAM", VELTRANO_EXE);
}

class VeltranoOnX : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(x.display(), nullptr) << "no X server: run the tests through ./test.sh";
        ASSERT_TRUE(x.HasWindowManager()) << "no window manager managed a probe window in 30 s";
    }

    void TearDown() override
    {
        if (program.pid > 0) {
            WaitForExit(program, 0); // kills what a failed test left running
        }
    }

    // Starts the program and waits until its window shows the picture.
    Window Start(const std::vector<std::string>& args = {})
    {
        program = Launch(Veltrano(), args);
        std::string report;
        const Window window = x.WaitForPictureOf(program.pid, TestName() + "-start", report);
        EXPECT_EQ(report, "");
        return window;
    }

    // Closes the window as its close button would, and expects an orderly, silent end.
    void CloseAndExpectCleanExit(Window window)
    {
        x.Close(window);
        const Ending ending = WaitForExit(program, 10);
        EXPECT_TRUE(ending.exited) << "still running 10 s after the close request";
        EXPECT_EQ(ending.status, 0);
        EXPECT_EQ(ending.output, "");
    }

    static std::string TestName()
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        return name;
    }

    XSession x;
    Program program;
};

TEST_F(VeltranoOnX, ShowsTheExactPictureIn640x480WindowTitledVeltrano)
{
    const Window window = Start();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(x.Title(window), "Veltrano");
    const Image image = x.Grab(window);
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    CloseAndExpectCleanExit(window);
}

// What a user may do to the window while the picture stands; none of it may change the picture.
struct Disturbance {
    const char* name;
    std::function<void(XSession&, Window)> act;
};

void PrintTo(const Disturbance& d, std::ostream* out)
{
    *out << d.name;
}

class PictureSurvives : public VeltranoOnX, public testing::WithParamInterface<Disturbance> {};

TEST_P(PictureSurvives, AndTheProgramStillClosesCleanly)
{
    const Window window = Start();
    ASSERT_NE(window, 0u);
    GetParam().act(x, window);
    EXPECT_EQ(x.WaitForPicture(window, TestName() + "-after"), "");
    CloseAndExpectCleanExit(window);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, PictureSurvives,
    testing::Values(
        Disturbance{"MouseMotion",
                    [](XSession& x, Window window) {
                        for (int i = 0; i < 50; ++i) {
                            x.MoveMouseOver(window, (i * 37) % 640, (i * 23) % 480);
                        }
                    }},
        Disturbance{"CoverAndUncover",
                    [](XSession& x, Window window) {
                        const Window cover = x.Cover(window, 0x3366CC);
                        // Make sure the cover really replaced the picture before it goes.
                        EXPECT_EQ(x.ScreenPixel(window, 0, 0), 0x3366CCu) << "cover not shown";
                        x.Uncover(cover);
                    }},
        Disturbance{"MinimiseAndRestore",
                    [](XSession& x, Window window) {
                        x.Minimise(window);
                        ASSERT_TRUE(x.WaitUntilShown(window, false, 5)) << "not minimised";
                        x.Restore(window);
                        ASSERT_TRUE(x.WaitUntilShown(window, true, 5)) << "not restored";
                    }}),
    [](const testing::TestParamInfo<Disturbance>& info) { return info.param.name; });

TEST_F(VeltranoOnX, ArgumentsChangeNothing)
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
        const Window window = Start(args);
        ASSERT_NE(window, 0u);
        CloseAndExpectCleanExit(window);
    }
}

// The one line says what was tried: the display the user named, or that none was named.
TEST_F(VeltranoOnX, WithoutADisplayInitFailsAtOnce)
{
    struct Case {
        std::vector<std::string> environment;
        std::string says;
    };
    const Case cases[] = {
        {{}, " (SDL fell back to its offscreen video driver; set DISPLAY or WAYLAND_DISPLAY)"},
        {{"DISPLAY=:7777"},
         ": could not reach DISPLAY=\":7777\" (SDL fell back to its offscreen video driver)"},
        {{"WAYLAND_DISPLAY=/nonexistent/wayland-7"},
         ": could not reach WAYLAND_DISPLAY=\"/nonexistent/wayland-7\" (SDL fell back to its "
         "offscreen video driver)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.empty() ? "no display set" : c.environment.front());
        program = Launch(Veltrano(), {}, /*withDisplay=*/false, c.environment);
        const Ending ending = WaitForExit(program, 10);
        ASSERT_TRUE(ending.exited) << "still running 10 s later";
        EXPECT_EQ(ending.status, 1);
        EXPECT_EQ(ending.output, "Error in CSDL::Init : No display to show the window on" + c.says + "\n");
        EXPECT_LT(ending.seconds, 5);
    }
}

// The whole output is the error line, byte for byte: on Windows, a text-mode stdout would end it
// in "\r\n". The text after the colon is SDL's own.
TEST_F(VeltranoOnX, AnUnknownVideoDriverGivesExactlyTheErrorLine)
{
    program = Launch(Veltrano(), {}, /*withDisplay=*/true, {"SDL_VIDEODRIVER=nonexistent"});
    const Ending ending = WaitForExit(program, 10);
    ASSERT_TRUE(ending.exited) << "still running 10 s later";
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(ending.output, "Error in CSDL::Init : nonexistent not available\n");
}

// SDL turns these signals into a quit request, which ends the program in order.
TEST_F(VeltranoOnX, SigtermAndSigintEndWithStatusZero)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const Window window = Start();
        ASSERT_NE(window, 0u);
        kill(program.pid, signal);
        const Ending ending = WaitForExit(program, 10);
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.status, 0);
        EXPECT_EQ(ending.output, "");
    }
}

// At any moment, start-up included, SIGINT and SIGTERM end the program with status 0 within a
// second.
TEST_F(VeltranoOnX, QuitSignalsAtRandomMomentsEndWithStatusZeroWithinASecond)
{
    EXPECT_EQ(QuitAtRandomMoments(program, [this] { return Launch(Veltrano()); }, 20), "");
}

// A quit signal the parent set to be ignored stays ignored: the program leaves it so, with no
// handler of its own, and a signal sent is dropped on the spot. The other one still ends the
// program with status 0.
TEST_F(VeltranoOnX, AQuitSignalTheParentIgnoredStaysIgnored)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const int other = signal == SIGTERM ? SIGINT : SIGTERM;
        std::signal(signal, SIG_IGN);
        program = Launch(Veltrano());
        std::signal(signal, SIG_DFL);
        for (int i = 0; i < 10000 && !StatusHasSignal(program.pid, "SigCgt:", other); ++i) {
            Pause(1);
        }
        ASSERT_TRUE(StatusHasSignal(program.pid, "SigCgt:", other)) << "the program never took "
                                                                     << strsignal(other);
        EXPECT_TRUE(StatusHasSignal(program.pid, "SigIgn:", signal));
        EXPECT_FALSE(StatusHasSignal(program.pid, "SigCgt:", signal));
        kill(program.pid, signal);
        EXPECT_FALSE(HasEnded(program.pid));
        kill(program.pid, other);
        const Ending ending = WaitForExit(program, 1);
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.status, 0);
        EXPECT_EQ(ending.output, "");
    }
}

// A spinning wait would show as about 100 here.
TEST_F(VeltranoOnX, SleepsWhileThePictureStands)
{
    const Window window = Start();
    ASSERT_NE(window, 0u);
    EXPECT_LT(CpuPercent(program.pid, 2.0), 5.0) << "(nan: its CPU time could not be read)";
    CloseAndExpectCleanExit(window);
}

} // namespace

namespace {

TEST_F(VeltranoOnX, StressTwentyLaunchCloseCycles)
{
    for (int cycle = 1; cycle <= 20; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const Window window = Start();
        ASSERT_NE(window, 0u);
        CloseAndExpectCleanExit(window);
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(VeltranoOnX, StressTenThousandMouseMotionsLeaveItIdleAndQuickToClose)
{
    const Window window = Start();
    ASSERT_NE(window, 0u);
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
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.output, "");
    // It takes about 25 ms; a backlog of motion events ahead of the close would take seconds.
    // The margin is for a machine busy with the other tests (clang-tidy runs beside this one).
    EXPECT_LT(ending.seconds, 0.5) << "from the close request to the exit";
}

} // namespace
