#pragma once

#include <SDL.h>

// The program's own platform policy: what it asks of SDL and the system beyond passing calls
// through. CSDL, the plain wrapper, calls these at the points their names give; nothing else does.
// - A picture that stands for hours lets the screen saver come on.
// - SIGINT and SIGTERM end the program with status 0 at any moment: at once while it starts,
//   as SDL's quit event once it takes events. A signal the parent ignored stays ignored.
// - A display that shows nothing (SDL's fallback drivers), a display that refused the
//   connection, a lost display and an X error while the renderer is made each give the one
//   error line and status 1, as a failed SDL call does.
class CPlatform {
public:
    // Before SDL_Init.
    void BeforeInit();
    // After a successful SDL_Init: false, with SDL's error text set, when SDL fell back to a
    // driver that shows nothing and the user did not name it.
    bool AfterInit(Uint32 flags);
    // The CSDL operation now running, for a failure that SDL does not report (a lost X server).
    void Calling(const char* operation);
    void WindowCreated(SDL_Window* window);
    void BeforeDestroyWindow(const SDL_Window* window);
    // Around SDL_CreateRenderer: false, with SDL's error text set, when an X error came.
    void BeforeCreateRenderer();
    bool AfterCreateRenderer(SDL_Window* window);
    // Before each look at the event queue.
    void BeforeTakingEvents();
    // After an event was taken: true, with SDL's error text set, when it is the quit event that
    // SDL makes of a lost display, not a user's close.
    bool DisplayLost(const SDL_Event& event);
    void BeforeQuit();
    // Before the error line is written: it must reach standard output as it is, and status 1
    // must stand whatever standard output is.
    void BeforeErrorLine();

private:
    SDL_Window* window_ = nullptr;
};

extern CPlatform platform;
