// The platform policy on Windows, behaviour by behaviour:
//
// - no display to show the window on: NoDisplay.cpp, on SDL's fallback drivers alone (there
//   are no X servers to ask);
// - the error line's bytes: BeforeErrorLine below;
// - a picture that stands for hours lets the screen saver come on: BeforeInit below;
// - the entry code: SDL's WinMain (SDL2main), which converts the command line and calls main;
//   linked by veltrano_use_sdl_entry_point in the top CMakeLists.txt.
//
// Nothing else here: no signals to take, and no display that SDL would lose without a word.

#include "NoDisplay.h"
#include "Platform.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

void platform::BeforeInit(Fail /*fail*/)
{
    // SDL keeps the screen saver off by default (SDL 2 and 3, by design); the user's own
    // SDL_VIDEO_ALLOW_SCREENSAVER still wins over this.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

bool platform::AfterInit(Uint32 flags, bool initialised)
{
    if (!initialised) {
        no_display::NameTheMissingDisplay(flags, {});
        return false;
    }
    return no_display::ShowsWindows(flags, {});
}

void platform::StartMaking(SDL_Window* /*window*/) {}

bool platform::EndMaking(Making /*what*/, SDL_Window* /*window*/)
{
    return true;
}

void platform::BeforeDestroyWindow(const SDL_Window* /*window*/) {}
void platform::BeforeTakingEvents() {}

int platform::WaitEvent(SDL_Event* event)
{
    return SDL_WaitEvent(event);
}

bool platform::DisplayLost(const SDL_Event& /*event*/)
{
    return false;
}

void platform::BeforeQuit() {}

void platform::BeforeErrorLine()
{
    // Text-mode stdout would end the error line in "\r\n": it is the same bytes everywhere.
    _setmode(_fileno(stdout), _O_BINARY);
}
