#pragma once

#include <SDL.h>

// Takes SDL's events one at a time and remembers what the program needs of them: whether the
// user asked to quit (latched), where the mouse last moved, and whether the window must be
// shown again because it was uncovered, restored or given the focus.
class CEvents {
public:
    int mouseX = 0;
    int mouseY = 0;
    bool quit = false;
    bool repaint = false;

    void Delay(Uint32 ms);
    bool QuitRequested() const;
    // True, once, when the window was exposed or focused since the last call.
    bool TakeRepaintRequest();

    // Handles at most one pending event; returns at once when none is pending.
    void Poll();
    // Sleeps until the next event arrives, then handles it as Poll does.
    void Wait();

private:
    void Handle(const SDL_Event& event);
};

extern CEvents events;
