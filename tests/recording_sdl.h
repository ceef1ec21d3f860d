#pragma once

#include <SDL.h>

#include <deque>
#include <string>
#include <vector>

// A CSDL that calls no SDL at all, linked in place of the real one. It writes down the name of
// each call, in order, keeps what the picture depends on (the texture's format, the pixels and
// pitch uploaded), and serves events from a queue the test fills.
struct Recorder {
    std::vector<std::string> calls;
    std::deque<SDL_Event> pending;
    Uint32 textureFormat = 0;
    const void* uploaded = nullptr; // the pixels of the last UpdateTexture
    int uploadedPitch = 0;          // in bytes
};

extern Recorder recorder;

// The fake handles CSDL hands out, so tests can check what was passed back.
SDL_Window* FakeWindow();
SDL_Renderer* FakeRenderer();
SDL_Texture* FakeTexture();
