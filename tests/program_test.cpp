// The harness's process runner, CPU measure, picture report and window measure, without any
// display.

#include "cpu.h"
#include "picture.h"
#include "program.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every word reaches the program as it is: quotes, dollars and backquotes are no shell's.
TEST(CaptureTest, RunsTheProgramWithItsWordsAndInputUntouched)
{
    const std::string odd = "it's \"$HOME\" `id`; $(id) \\";
    EXPECT_EQ(Capture({"printf", "%s|", odd}), odd + "|");
    EXPECT_EQ(Capture({"cat"}, odd), odd);
    const std::string large(200000, 'x'); // more than any pipe holds
    EXPECT_EQ(Capture({"cat"}, large), large);
}

TEST(CaptureTest, GivesNothingWhenTheProgramFails)
{
    EXPECT_EQ(Capture({"sh", "-c", "echo partial; exit 3"}), "");
    EXPECT_EQ(Capture({"veltrano-no-such-program"}, "", /*quiet=*/true), "");
}

// Each way a child can end is told apart, with all that it wrote, also more than a pipe holds
// while it runs.
TEST(WaitForExitTest, TellsHowTheProgramEndedAndKeepsAllItsOutput)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        double timeoutSeconds;
        bool exited;
        int status;
        int signal;
        std::string output;
    };
    const Case cases[] = {
        {"an exit", {"sh", "-c", "printf 'a\\nb'; exit 3"}, 10, true, 3, 0, "a\nb"},
        {"a signal", {"sh", "-c", "printf x; kill -KILL $$"}, 10, false, -1, SIGKILL, "x"},
        {"the deadline", {"sleep", "10"}, 0.2, false, -1, 0, ""},
        {"no such program", {"veltrano-no-such-program"}, 10, true, 127, 0, ""},
        {"more than a pipe holds",
         {"head", "-c", "300000", "/dev/zero"},
         10,
         true,
         0,
         0,
         std::string(300000, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program = Launch(c.words.front(), {c.words.begin() + 1, c.words.end()});
        const Ending ending = WaitForExit(program, c.timeoutSeconds);
        EXPECT_EQ(ending.exited, c.exited);
        EXPECT_EQ(ending.status, c.status);
        EXPECT_EQ(ending.signal, c.signal);
        EXPECT_TRUE(ending.output == c.output) << ending.output.size() << " bytes";
        EXPECT_LT(ending.seconds, 5);
    }
}

// A function in a child: it comes back, or ends the child itself.
TEST(RunInChildTest, TellsWhetherTheBodyCameBack)
{
    EXPECT_EQ(RunInChild([] { std::printf("out "); }), Exit(0, "out returned\n"));
    EXPECT_EQ(RunInChild([] {
                  std::printf("out");
                  std::fflush(stdout);
                  _exit(4);
              }),
              Exit(4, "out"));
    const Ending killed = RunInChild([] { raise(SIGKILL); });
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGKILL);
}

// A process whose statistics cannot be read is not measured as idle.
TEST(CpuPercentTest, IsNotANumberWhenTheSchedulerStatisticsCannotBeRead)
{
    EXPECT_TRUE(std::isnan(CpuPercent(INT_MAX, 0.01))) << "no process has that pid";
    const double own = CpuPercent(getpid(), 0.01);
    EXPECT_FALSE(std::isnan(own));
    EXPECT_GE(own, 0.0);
}

// A program's CPU is its own, its children's and, under wine, that of its prefix's processes,
// which wine starts detached from it; not that of the other processes of the machine. A spinning
// process gets at least a few per cent of a core even on a machine loaded many times over, and a
// sleeping one next to nothing, so 1% tells them apart without depending on the load.
TEST(CpuPercentTest, CountsTheProgramsChildrenAndItsWinePrefixsProcesses)
{
    // A prefix of this test's own: another run's spinner must not count.
    const std::string prefix = "/nonexistent/veltrano-cpu-test-prefix-" + std::to_string(getpid());
    // The child spins while its parent lives, so that killing the parent ends both.
    Program spinsInAChild =
        Launch("sh", {"-c", "sh -c 'while kill -0 $PPID 2>/dev/null; do :; done' & wait"});
    Program spinsInThePrefix =
        Launch("sh", {"-c", "while :; do :; done"}, {"WINEPREFIX=" + prefix});
    Program sleeps = Launch("sleep", {"60"});
    double processes = 0;
    EXPECT_GT(CpuPercent(spinsInAChild.pid, 1.0, "", &processes), 1.0);
    EXPECT_EQ(processes, 2);
    EXPECT_LT(CpuPercent(sleeps.pid, 1.0, "", &processes), 1.0);
    EXPECT_EQ(processes, 1);
    EXPECT_GT(CpuPercent(sleeps.pid, 1.0, prefix, &processes), 1.0);
    EXPECT_EQ(processes, 2);
    for (Program* program : {&spinsInAChild, &spinsInThePrefix, &sleeps}) {
        WaitForExit(*program, 0);
    }
}

// A failing picture's screenshot is saved under the test's name, whatever characters it holds.
TEST(WaitForPictureTest, SavesTheScreenshotOfAWrongPictureUnderAnyName)
{
    const std::string name = "it's a $(name)";
    const std::string report = WaitForPicture(
        [](Image& image) {
            image = ExpectedPicture();
            image.pixels[0] = 0x000000;
            return true;
        },
        name, 0);
    ASSERT_NE(report.find("1 wrong pixels"), std::string::npos) << report;
    const std::string marker = "screenshot in ";
    const std::size_t start = report.find(marker) + marker.size();
    const std::string png = report.substr(start, report.find('\n', start) - start);
    EXPECT_TRUE(std::filesystem::is_regular_file(png)) << png;
    std::filesystem::remove(png);
    std::filesystem::remove(png.substr(0, png.size() - 4) + ".ppm");
}

// Run only by the test below: leaves a process running, as a compositor's Xwayland may outlive
// it, and says its pid.
TEST(LeftoversTest, DISABLED_LeaveAProcessRunning)
{
    // The test ends only once the process has said its pid: ended sooner, it would say nothing.
    int said[2];
    ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            std::printf("left running: %d\n", getpid());
            std::fflush(stdout);
            if (write(said[1], "", 1) != 1) {
                _exit(126);
            }
            execlp("sleep", "sleep", "600", nullptr);
            _exit(127);
        }
        char byte = 0;
        _exit(read(said[0], &byte, 1) == 1 ? 0 : 1);
    }
    close(said[0]);
    close(said[1]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
}

// What the tests leave running ends with their program, orphans included: it would hold CTest's
// pipe open, and CTest would wait for it until the timeout though every test passed.
TEST(LeftoversTest, ProcessesTheTestsLeaveRunningEndWithThem)
{
    char self[4096] = "";
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    Program tests = Launch(self, {"--gtest_filter=LeftoversTest.DISABLED_LeaveAProcessRunning",
                                  "--gtest_also_run_disabled_tests"});
    const Ending ending = WaitForExit(tests, 10);
    EXPECT_TRUE(ending.exited && ending.status == 0) << testing::PrintToString(ending);
    const std::string marker = "left running: ";
    const std::size_t at = ending.output.find(marker);
    const pid_t left =
        at == std::string::npos ? 0 : std::atoi(ending.output.c_str() + at + marker.size());
    ASSERT_GT(left, 0) << ending.output;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = kill(left, 0) != 0;
        Pause(10);
    }
    EXPECT_TRUE(gone) << "pid " << left << " still runs";
    kill(left, SIGKILL);
}

// A `width` x `height` image whose pixel at (x, y) is `pixel`(x, y).
Image ImageOf(int width, int height, const std::function<unsigned(int x, int y)>& pixel)
{
    Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(pixel(x, y));
        }
    }
    return image;
}

// A title bar's glyphs stand out of its background, a gradient's too; a bar in one colour or a
// bare gradient has none. A 100 x 20 bar, a 5 x 5 glyph at columns 10 to 14 where there is one.
TEST(StandingOutTest, CountsAGlyphsPixelsAndNothingOfABareBar)
{
    struct Case {
        const char* bar;
        unsigned (*background)(int y);
        bool glyph;
        int left, right; // pixels standing out in columns [0, 50) and [50, 100)
    };
    const Case cases[] = {
        {"black", [](int) { return 0x000000u; }, false, 0, 0},
        {"a grey gradient", [](int y) { return 0x010101u * unsigned(200 + 2 * y); }, false, 0, 0},
        {"a grey gradient with a black glyph",
         [](int y) { return 0x010101u * unsigned(200 + 2 * y); }, true, 25, 0},
        {"black with a white glyph", [](int) { return 0x000000u; }, true, 25, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.bar);
        const Image bar = ImageOf(100, 20, [&each](int x, int y) {
            const bool inGlyph = each.glyph && x >= 10 && x < 15 && y >= 8 && y < 13;
            const unsigned background = each.background(y);
            return inGlyph ? background ^ 0xFFFFFF : background;
        });
        EXPECT_EQ(StandingOut(bar, 0, 50), each.left);
        EXPECT_EQ(StandingOut(bar, 50, 100), each.right);
    }
}

// A window is measured where a screen shows it: the picture's 640 x 480, and the black beyond it
// that is still the window's, up to what is not black (a frame) or the screen's edge. The
// picture at (10, 20) of an 800 x 600 screen, grey around it, with black beyond it where a case
// says.
TEST(MeasureWindowTest, CountsTheBlackBeyondThePictureUpToAFrameOrTheScreensEdge)
{
    struct Case {
        const char* screen;
        int blackRight, blackBelow; // black columns right of the picture, rows below it
        int width, height;
    };
    const Case cases[] = {
        {"a window of the picture's size", 0, 0, 640, 480},
        {"a window 3 columns wider in black", 3, 0, 643, 480},
        {"a window 2 rows taller in black", 0, 2, 640, 482},
        {"black to the screen's edges", 800, 600, 790, 580},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.screen);
        const Image screen = ImageOf(800, 600, [&each](int x, int y) {
            const bool picture = x >= 10 && x < 650 && y >= 20 && y < 500;
            const bool black =
                x >= 10 && x < 650 + each.blackRight && y >= 20 && y < 500 + each.blackBelow;
            return picture ? ExpectedPicture().pixels[std::size_t((x - 10) + (y - 20) * 640)]
                   : black ? 0x000000u
                           : 0x808080u;
        });
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(FindPicture(screen, x, y));
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
        MeasureWindow(screen, x, y, width, height);
        EXPECT_EQ(width, each.width);
        EXPECT_EQ(height, each.height);
    }
}

} // namespace
