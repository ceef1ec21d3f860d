// The real program on a headless sway of each test's own: natively through SDL's Wayland driver,
// and as an X client through sway's Xwayland.

#include <gtest/gtest.h>

#include "lost_display_line.h"
#include "quit_signals.h"
#include "wayland_harness.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

class VeltranoOnSway : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        sway = std::make_unique<SwaySession>(/*xwayland=*/GetParam() == "x11");
        ASSERT_EQ(sway->error(), "");
    }

    void TearDown() override
    {
        if (program.pid > 0) {
            WaitForExit(program, 0); // kills what a failed test left running
        }
        sway.reset();
    }

    // Starts the program and waits until its window shows the picture.
    SwaySession::Window Start()
    {
        program = sway->Launch(VELTRANO_EXE, GetParam());
        std::string report;
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        const SwaySession::Window window =
            sway->WaitForPictureOf(program.pid, name.substr(0, name.find('/')) + "-" + GetParam(),
                                   report);
        EXPECT_EQ(report, "");
        return window;
    }

    // An orderly, silent end.
    void ExpectCleanExit()
    {
        const Ending ending = WaitForExit(program, 10);
        EXPECT_TRUE(ending.exited) << "still running 10 s later";
        EXPECT_EQ(ending.status, 0);
        EXPECT_EQ(ending.output, "");
    }

    std::unique_ptr<SwaySession> sway;
    Program program;
};

TEST_P(VeltranoOnSway, ShowsTheExactPictureAndClosingThroughSwayExitsZero)
{
    const SwaySession::Window window = Start();
    ASSERT_NE(window.id, 0);
    EXPECT_EQ(window.title, "Veltrano");
    EXPECT_EQ(window.shell, GetParam() == "x11" ? "xwayland" : "xdg_shell");
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 480);
    sway->Close();
    ExpectCleanExit();
}

// SDL turns SIGTERM into a quit request, which ends the program in order.
TEST_P(VeltranoOnSway, SigtermEndsWithStatusZero)
{
    ASSERT_NE(Start().id, 0);
    kill(program.pid, SIGTERM);
    ExpectCleanExit();
}

// At any moment, start-up included, SIGINT and SIGTERM end the program with status 0 within a
// second.
TEST_P(VeltranoOnSway, QuitSignalsAtRandomMomentsEndWithStatusZeroWithinASecond)
{
    EXPECT_EQ(QuitAtRandomMoments(program, [this] { return sway->Launch(VELTRANO_EXE, GetParam()); }, 10), "");
}

// A lost compositor is no user's close: status 1, and the line of the operation that saw it.
// Through Xwayland, the X server goes with sway.
TEST_P(VeltranoOnSway, LosingTheCompositorGivesTheLineAndStatusOne)
{
    ASSERT_NE(Start().id, 0);
    const bool x11 = GetParam() == "x11";
    const std::string lost = x11 ? std::string("X server \"") + std::getenv("DISPLAY") + "\""
                                 : std::string("Wayland compositor \"") +
                                       std::getenv("WAYLAND_DISPLAY") + "\"";
    sway->KillCompositor();
    const Ending ending = WaitForExit(program, 10);
    EXPECT_TRUE(ending.exited) << "still running 10 s later, or ended by the signal "
                               << ending.signal;
    EXPECT_EQ(ending.status, 1);
    // On Wayland the line ends with the system's text for the failure (errno).
    EXPECT_TRUE(IsLostDisplayLine(ending.output, lost, !x11)) << ending.output;
}

// A spinning wait would show as about 100 here.
TEST_P(VeltranoOnSway, SleepsWhileThePictureStands)
{
    ASSERT_NE(Start().id, 0);
    EXPECT_LT(CpuPercent(program.pid, 2.0), 5.0) << "(nan: its CPU time could not be read)";
}

INSTANTIATE_TEST_SUITE_P(Sway, VeltranoOnSway, testing::Values("wayland", "x11"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "x11" ? std::string("Xwayland")
                                                        : std::string("Wayland");
                         });

} // namespace
