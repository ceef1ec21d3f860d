#include "CEvents.h"

#include "CSDL.h"

CEvents events;

void CEvents::Delay(Uint32 ms)
{
    sdl.Delay(ms);
}

bool CEvents::QuitRequested() const
{
    return quit;
}

bool CEvents::TakeRepaintRequest()
{
    const bool due = repaint;
    repaint = false;
    return due;
}

void CEvents::Poll()
{
    SDL_Event event;
    if (sdl.PollEvent(&event) != 0) {
        Handle(event);
    }
}

void CEvents::Wait()
{
    SDL_Event event;
    sdl.WaitEvent(&event);
    Handle(event);
}

void CEvents::Handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        quit = true;
        break;
    case SDL_MOUSEMOTION:
        mouseX = event.motion.x;
        mouseY = event.motion.y;
        break;
    case SDL_WINDOWEVENT:
        // Nobody keeps the window's contents for us: what was covered or minimised comes
        // back empty unless the buffer is presented again. Nor does every window manager show
        // the first frame right (sway 1.10 through Xwayland, at times, shifted by half the
        // window, until the next frame; 11 starts of 128): the focus it gives a window it has
        // taken calls for the buffer again too. Not every window event: a present on Wayland
        // may wait for the compositor, and Mesa 25's EGL crashes when the compositor goes
        // during that wait (weston 14.0.2: 34 losses of 80), which a run of presents makes
        // likely. No upstream report found for either.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            repaint = true;
        }
        break;
    default:
        break;
    }
}
