#pragma once

#include "CColor.h"

#include <SDL.h>

// A window with its renderer and, once CreateBuffer has run, a software framebuffer that reaches
// the window only through Present. Without a buffer, Clear draws straight into the renderer.
// Open and CreateBuffer acquire; Close releases everything. The destructor does nothing.
class CScreen {
public:
    int width = 0;
    int height = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr; // exists exactly when pixels does
    CColor* pixels = nullptr;       // width * height colours, row after row from the top

    void Open(const char* title, int width, int height);
    void CreateBuffer();
    void Close();

    void Clear(CColor color);
    void Present();

    int PixelIndex(int x, int y) const;
    // Buffer only, and no bounds checks: 0 <= x < width, 0 <= y < height.
    void SetPixel(int x, int y, CColor color);
    CColor GetPixel(int x, int y) const;
};

extern CScreen screen;
