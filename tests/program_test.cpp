// The harness's process runner, CPU measure and picture report, without any display.

#include "picture.h"
#include "program.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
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

// A process whose statistics cannot be read is not measured as idle.
TEST(CpuPercentTest, IsNotANumberWhenTheSchedulerStatisticsCannotBeRead)
{
    EXPECT_TRUE(std::isnan(CpuPercent(INT_MAX, 0.01))) << "no process has that pid";
    const double own = CpuPercent(getpid(), 0.01);
    EXPECT_FALSE(std::isnan(own));
    EXPECT_GE(own, 0.0);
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

} // namespace
