/*
 * Turns screenshots into rows of 0xRRGGBB values and checks them against the one picture the tests
 * expect. Image files pass through the CONVERT program and come back as PPM text for ImageFromPpm,
 * which gives an empty Image for input it cannot read. WaitForPicture polls a caller's grabber
 * until the pixels match, or describes the difference and saves the last grab. Where a whole
 * screen is grabbed instead, FindPicture finds the corner and MeasureWindow grows a size from it,
 * so the search has to come first. The line's pixel list and the picture built from it are made
 * once, on first use, and shared by these checks.
 */
#include "picture.h"

#include "program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const unsigned kWhite = 0xFFFFFF;
const unsigned kBlack = 0x000000;

} // namespace

// Writes the PPM by hand and leaves only the PNG to the converter. The converter's result is not
// looked at, so the returned path does not prove that the PNG exists; the PPM stays beside it.
std::string SaveScreenshot(const Image& image, const std::string& name)
{
    const std::string dir = E2E_ARTIFACTS_DIR;
    std::filesystem::create_directories(dir);
    const std::string ppm = dir + "/" + name + ".ppm";
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (unsigned p : image.pixels) {
        // Each cast keeps the low byte: 0x123456 becomes the bytes 12, 34, 56, in the order P6
        // wants.
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
    // The converter is another process and reads the file from disk, so the buffered bytes must be
    // flushed before it starts.
    out.close();
    Capture({CONVERT, ppm, dir + "/" + name + ".png"}, "", /*quiet=*/true);
    return dir + "/" + name + ".png";
}

namespace {

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// The 31 pixels of the line, as (x, y).
const std::vector<std::pair<int, int>>& LinePixels()
{
    // Each y is x / 3 rounded to the nearest whole number: x = 4 gives 1, x = 5 gives 2.
    static const std::vector<std::pair<int, int>> pixels = {
        {0, 0},  {1, 0},  {2, 1},  {3, 1},  {4, 1},  {5, 2},   {6, 2},   {7, 2},
        {8, 3},  {9, 3},  {10, 3}, {11, 4}, {12, 4}, {13, 4},  {14, 5},  {15, 5},
        {16, 5}, {17, 6}, {18, 6}, {19, 6}, {20, 7}, {21, 7},  {22, 7},  {23, 8},
        {24, 8}, {25, 8}, {26, 9}, {27, 9}, {28, 9}, {29, 10}, {30, 10},
    };
    return pixels;
}

// Where the white pixels of `image` are: a line drawn, but in the wrong place, tells itself
// apart from a line never drawn.
std::string WhereTheWhiteIs(const Image& image)
{
    // The bounds start inside out, so the first white pixel sets all four of them.
    int count = 0, left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.pixels[std::size_t(x + y * image.width)] == kWhite) {
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (count == 0) {
        return "no white pixel";
    }
    return std::to_string(count) + " white pixels, from (" + std::to_string(left) + "," +
           std::to_string(top) + ") to (" + std::to_string(right) + "," + std::to_string(bottom) +
           ")";
}

} // namespace

Image ImageFromFile(const std::string& path)
{
    return ImageFromPpm(Capture({CONVERT, path, "ppm:-"}, "", /*quiet=*/true));
}

// Needs the picture to lie wholly on the screen at (x, y), as FindPicture reports it. Columns are
// tested over the picture's 480 rows and rows over its 640 columns, so the corner below and to the
// right of the picture is not looked at.
void MeasureWindow(const Image& screen, int x, int y, int& width, int& height)
{
    const auto black = [&screen](int left, int top, int across, int down) {
        for (int row = top; row < top + down; ++row) {
            for (int column = left; column < left + across; ++column) {
                if (screen.pixels[std::size_t(column + row * screen.width)] != kBlack) {
                    return false;
                }
            }
        }
        return true;
    };
    width = 640;
    // The edge test comes first, as it keeps `black` from reading past the screen's row.
    while (x + width < screen.width && black(x + width, y, 1, 480)) {
        ++width;
    }
    height = 480;
    while (y + height < screen.height && black(x, y + height, 640, 1)) {
        ++height;
    }
}

Image ImageFromPpm(const std::string& text)
{
    Image image;
    std::istringstream ppm(text);
    std::string magic;
    int maxValue = 0;
    if (!(ppm >> magic >> image.width >> image.height >> maxValue) || magic != "P6" ||
        maxValue != 255 || image.width <= 0 || image.height <= 0) {
        return {};
    }
    // Exactly one whitespace byte ends the header. Skipping more would eat pixels whose bytes
    // happen to equal a space or a line end.
    ppm.get();
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    for (unsigned& pixel : image.pixels) {
        unsigned char rgb[3] = {};
        ppm.read(reinterpret_cast<char*>(rgb), 3);
        pixel = unsigned(rgb[0]) << 16 | unsigned(rgb[1]) << 8 | rgb[2];
    }
    // A read that runs short leaves the stream failed, so a truncated picture comes back empty,
    // not padded with black.
    return ppm ? image : Image{};
}

const Image& ExpectedPicture()
{
    static const Image picture = [] {
        Image image{640, 480, std::vector<unsigned>(640 * 480, kBlack)};
        for (const auto& [x, y] : LinePixels()) {
            image.pixels[std::size_t(x + y * 640)] = kWhite;
        }
        return image;
    }();
    return picture;
}

// Searches row by row from the top left and takes the first match. On a screen smaller than the
// picture, or an empty one, the loops do not run; on false, x and y keep their old values.
bool FindPicture(const Image& screen, int& x, int& y)
{
    const Image& picture = ExpectedPicture();
    const auto at = [&screen](int left, int top) {
        return screen.pixels[std::size_t(left + top * screen.width)];
    };
    for (int top = 0; top + picture.height <= screen.height; ++top) {
        for (int left = 0; left + picture.width <= screen.width; ++left) {
            // The line's pixels rule out almost every place at once; the rest is compared whole.
            bool same = std::all_of(LinePixels().begin(), LinePixels().end(), [&](const auto& p) {
                return at(left + p.first, top + p.second) == kWhite;
            });
            for (int row = 0; same && row < picture.height; ++row) {
                same = std::equal(picture.pixels.begin() + row * picture.width,
                                  picture.pixels.begin() + (row + 1) * picture.width,
                                  screen.pixels.begin() + left + (top + row) * screen.width);
            }
            if (same) {
                x = left;
                y = top;
                return true;
            }
        }
    }
    return false;
}

const std::string kWindowGone = "the window was destroyed";

// The deadline is checked after a grab and its comparison, so even a timeout of 0 looks at the
// window once.
std::string WaitForPicture(const Grabber& grab, const std::string& name, double timeoutSeconds)
{
    const Image& expected = ExpectedPicture();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // A new Image each round: a grabber that leaves it untouched must not have the previous
        // round's pixels compared again.
        Image image;
        if (!grab(image)) {
            return kWindowGone;
        }
        std::vector<std::string> wrong;
        std::size_t wrongCount = 0;
        if (image.width == expected.width && image.height == expected.height) {
            for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
                // The count goes up for every differing pixel, but only the first 20 are
                // described.
                if (image.pixels[i] != expected.pixels[i] && ++wrongCount <= 20) {
                    wrong.push_back("(" + std::to_string(i % 640) + "," + std::to_string(i / 640) +
                                    ") is " + Hex(image.pixels[i]) + ", want " +
                                    Hex(expected.pixels[i]));
                }
            }
            if (wrongCount == 0) {
                return "";
            }
        }
        if (SecondsSince(start) > timeoutSeconds) {
            if (image.pixels.empty()) {
                return "window not viewable";
            }
            std::string report = "screenshot in " + SaveScreenshot(image, name) + "\n";
            // With equal sizes and no wrong pixel the function has already returned, so a count of
            // 0 here means that the size differs.
            if (wrongCount == 0) {
                return "window is " + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + ", want 640 x 480; " + report;
            }
            report = std::to_string(wrongCount) + " wrong pixels; " + report;
            for (const std::string& line : wrong) {
                report += "  " + line + "\n";
            }
            return report + "  " + WhereTheWhiteIs(image) + "\n";
        }
        Pause(20);
    }
}

// `from` and `to` must lie within the image's width. The background is taken from the whole row,
// not just these columns, so a glyph that fills most of them still stands out.
int StandingOut(const Image& image, int from, int to)
{
    // The largest difference in any one channel: 0x202020 and 0x205020 are 48 apart, which does
    // not count below; 0x205120 is 49 apart and does.
    const auto apart = [](unsigned a, unsigned b) {
        int most = 0;
        for (int shift : {0, 8, 16}) {
            most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        }
        return most;
    };
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        const auto row = image.pixels.begin() + std::ptrdiff_t(y) * image.width;
        std::map<unsigned, int> counts;
        std::for_each(row, row + image.width, [&counts](unsigned pixel) { ++counts[pixel]; });
        // On a tie the lower colour value wins, since the map is in ascending order and
        // max_element keeps the first of equals.
        const unsigned background =
            std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        count += int(std::count_if(row + from, row + to, [&](unsigned pixel) {
            return apart(pixel, background) > 48; // more than a shade of a gradient
        }));
    }
    return count;
}
