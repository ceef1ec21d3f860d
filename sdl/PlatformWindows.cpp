// The platform policy on Windows, behaviour by behaviour:
//
// - no display to show the window on: NoDisplay.cpp, on SDL's fallback drivers alone (there
//   are no X servers to ask);
// - the error line's bytes: BeforeErrorLine below;
// - a picture that stands for hours lets the screen saver come on: CSDL::Init, on every platform;
// - the entry code: SDL's WinMain (SDL2main), which converts the command line and calls main;
//   linked by veltrano_use_sdl_entry_point in the top CMakeLists.txt.
//
// Nothing else here: no signals to take, and no display that SDL would lose without a word.

#include "NoDisplay.h"
#include "Platform.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

void platform::BeforeInit(Fail /*fail*/) {}

bool platform::AfterInit(Uint32 flags, bool initialised)
{
    if (!initialised) {
        no_display::NameTheMissingDisplay(flags, {});
        return false;
    }
    return no_display::ShowsWindows(flags, {});
}

void platform::BeforeMaking(SDL_Window* /*window*/) {}

bool platform::AfterMaking(Making /*what*/, SDL_Window* /*window*/)
{
    return true;
}

void platform::BeforeTakingEvents() {}

int platform::WaitEvent(SDL_Event* event)
{
    return SDL_WaitEvent(event);
}

bool platform::DisplayLost(const SDL_Event& /*event*/)
{
    return false;
}

void platform::BeforeDestroyWindow(const SDL_Window* /*window*/) {}
void platform::BeforeQuit() {}

void platform::BeforeErrorLine()
{
    // Text-mode stdout would end the error line in "\r\n": it is the same bytes everywhere.
    _setmode(_fileno(stdout), _O_BINARY);
}
