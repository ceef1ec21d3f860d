// Veltrano: draws a short white line into a software framebuffer and shows it in a window
// until the user closes it.

#include "CColor.h"
#include "CEvents.h"
#include "CScreen.h"

int main(int /*argc*/, char* /*argv*/[])
{
    screen.Open("Veltrano", 640, 480);
    screen.CreateBuffer();
    screen.Clear(CColor(0, 0, 0, 255));

    // The line from (0,0) to (30,10), one pixel per column. The error term is single precision
    // on purpose; with slope 1/3 it never comes within rounding distance of 0.5.
    const CColor white(255, 255, 255, 255);
    const float slope = 1.0f / 3.0f;
    float error = 0.0f;
    int y = 0;
    for (int x = 0; x <= 30; ++x) {
        screen.SetPixel(x, y, white);
        error += slope;
        // Step down as soon as the ideal line is half a pixel below this row: at x = 2, not 3.
        if (error >= 0.5f) {
            ++y;
            error -= 1.0f;
        }
    }

    screen.Present();

    // Sleep until something happens, rather than spinning a core on an empty queue.
    while (!events.QuitRequested()) {
        events.Wait();
        if (events.TakeRepaintRequest()) {
            screen.Present();
        }
    }

    screen.Close();
    return 0;
}
