#pragma once

#include <SDL.h>

#include <deque>
#include <string>
#include <vector>

// A CSDL that calls no SDL at all, linked in place of the real one. It writes down each call,
// with handles by name, and serves events from a queue the test fills.
struct Recorder {
    std::vector<std::string> calls;
    std::deque<SDL_Event> pending;
    const void* uploaded = nullptr; // the pixels of the last UpdateTexture
};

extern Recorder recorder;

// The fake handles CSDL hands out, so tests can check what was passed back.
SDL_Window* FakeWindow();
SDL_Renderer* FakeRenderer();
SDL_Texture* FakeTexture();
