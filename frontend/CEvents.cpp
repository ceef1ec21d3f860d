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
        // back empty unless the buffer is presented again. Nor may the window manager have
        // taken the first frame right: it may come before the manager has taken the window
        // (sway 1.10 then shows it through Xwayland shifted by half the window). So whatever
        // the window manager does to the window, shows, moves, focuses, is answered with the
        // buffer presented again.
        repaint = true;
        break;
    default:
        break;
    }
}
