#pragma once

#include <SDL.h>

// A picture that may stand for hours must not keep an unattended screen awake and unlocked, as
// SDL would by default. The user's own SDL_VIDEO_ALLOW_SCREENSAVER still wins.
inline void LetTheScreenSaverRun()
{
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}
