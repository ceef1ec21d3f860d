// The platform policy on Windows: which concern acts at which point.
//
// | point           | concern                                                     |
// |-----------------|-------------------------------------------------------------|
// | BeforeInit      | ScreenSaver                                                 |
// | AfterInit       | NoDisplay (SDL's fallback drivers; no X servers to ask)     |
// | InitFailed      | NoDisplay (SDL3 fails instead of falling back)              |
// | BeforeErrorLine | WindowsStdout (the line's bytes as they are)                |
//
// The other points have nothing to do here.

#include "Platform.h"

#include "NoDisplay.h"
#include "ScreenSaver.h"
#include "WindowsStdout.h"

void platform::BeforeInit(Fail /*fail*/)
{
    LetTheScreenSaverRun();
}

bool platform::AfterInit(Uint32 flags)
{
    return no_display::ShowsWindows(flags, {});
}

void platform::InitFailed(Uint32 flags)
{
    no_display::NameTheMissingDisplay(flags, {});
}

void platform::BeforeCreateWindow() {}

bool platform::AfterCreateWindow(SDL_Window* /*window*/)
{
    return true;
}

void platform::BeforeDestroyWindow(const SDL_Window* /*window*/) {}
void platform::BeforeCreateRenderer() {}

bool platform::AfterCreateRenderer(SDL_Window* /*window*/)
{
    return true;
}

void platform::BeforeTakingEvents() {}

// SDL's own wait.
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
    windows_stdout::WriteBinary();
}
