/*
 * Draws into a pixel array in memory and shows it by copying the whole array to a texture, then
 * the texture to the renderer. Open has to come first, since CreateBuffer takes the renderer and
 * the size from it. Whether pixels is null decides which way Clear, Present and Close go.
 */
#include "CScreen.h"

#include "CSDL.h"

#include <algorithm>
#include <cstddef>

CScreen screen;

void CScreen::Open(const char* title, int w, int h)
{
    sdl.Init(SDL_INIT_VIDEO);
    width = w;
    height = h;
    window = sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                              height, SDL_WINDOW_SHOWN);
    renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateBuffer()
{
    texture = sdl.CreateTexture(renderer, CColor::format, SDL_TEXTUREACCESS_STATIC, width, height);
    const std::size_t count = std::size_t(width) * std::size_t(height);
    pixels = new CColor[count];
    // All bytes zero: black with alpha 0, which is not the default (opaque) colour.
    std::fill_n(pixels, count, CColor(Uint32{0}));
}

void CScreen::Close()
{
    if (pixels != nullptr) {
        delete[] pixels;
        // Destroying the renderer would free its textures too, so the texture has to go before it.
        sdl.DestroyTexture(texture);
    }
    sdl.DestroyRenderer(renderer);
    sdl.DestroyWindow(window);
    sdl.Quit();
}

void CScreen::Clear(CColor color)
{
    if (pixels != nullptr) {
        std::fill_n(pixels, std::max(width * height, 0), color);
    } else {
        sdl.SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a);
        sdl.RenderClear(renderer);
    }
}

void CScreen::Present()
{
    if (pixels != nullptr) {
        sdl.UpdateTexture(texture, nullptr, pixels, width * int(sizeof(CColor)));
        sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    }
    sdl.RenderPresent(renderer);
}

int CScreen::PixelIndex(int x, int y) const
{
    // Rows lie end to end without padding: at width 640, (30, 10) is 30 + 10 * 640 = 6430.
    return x + y * width;
}

void CScreen::SetPixel(int x, int y, CColor color)
{
    pixels[PixelIndex(x, y)] = color;
}

CColor CScreen::GetPixel(int x, int y) const
{
    return pixels[PixelIndex(x, y)];
}
