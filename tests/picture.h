#pragma once

// The line demo's picture, shared by every desktop's harness: what the window must show, and
// one way to report a window that shows something else.

#include <functional>
#include <string>
#include <vector>

// 0xRRGGBB values, row after row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;
};

// A binary PPM (P6, 8 bits a channel), as grim and ImageMagick write it; empty when it is not one.
Image ImageFromPpm(const std::string& ppm);

// The image file at `path` (a PNG, say), read through ImageMagick; empty when it cannot be read.
Image ImageFromFile(const std::string& path);

// 640 x 480, black, with the 31 white pixels of the line from (0,0) to (30,10).
const Image& ExpectedPicture();

// Where `screen` shows the picture exactly, its top left corner in (x, y); false when it shows
// it nowhere. The picture's own place on a screen whose windows cannot be asked for theirs.
bool FindPicture(const Image& screen, int& x, int& y);

// The size of the window whose content `screen` shows with the picture at (x, y), measured: the
// picture's 640 x 480 and each column to its right and row below it that is all black, up to the
// screen's edge. A frame, a shadow or the desktop beyond the content ends it.
void MeasureWindow(const Image& screen, int x, int y, int& width, int& height);

// Saves `image` as `name`.ppm and .png beside the failing tests' other screenshots, and
// returns the .png's path.
std::string SaveScreenshot(const Image& image, const std::string& name);

// How many pixels of the image's columns [from, to) stand out of their row's most common colour:
// a glyph drawn on a bar, whose background that colour is, a gradient's too.
int StandingOut(const Image& image, int from, int to);

// Grabs the window's content into `image`, which stays empty while the window is not viewable.
// Returns false once the window is gone.
using Grabber = std::function<bool(Image& image)>;

// Grabs until the window shows the expected picture exactly. On a timeout, saves the last
// screenshot as `name`.ppm (and .png) and returns what was wrong (the number of wrong pixels and
// the first 20 of them); else returns "". Returns kWindowGone at once if the window goes.
std::string WaitForPicture(const Grabber& grab, const std::string& name, double timeoutSeconds);
extern const std::string kWindowGone;
