// The least program that shows Veltrano's picture: SDL called directly, no layers. It is the
// yardstick the benchmark holds veltrano against.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Row after row without gaps: pixel (x, y) is at x + y * kWidth.
Uint32 pixels[kWidth * kHeight]; // ARGB8888

// Exits with status 1 at the first failure, so each later call in main can rely on what the
// earlier ones made.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("Error in %s : %s\n", what, SDL_GetError());
        std::exit(1);
    }
}

void Show(SDL_Renderer* renderer, SDL_Texture* texture)
{
    // The pitch is in bytes: 640 pixels of 4 bytes make 2560.
    Check(SDL_UpdateTexture(texture, nullptr, pixels, kWidth * 4) == 0, "SDL_UpdateTexture");
    Check(SDL_RenderCopy(renderer, texture, nullptr, nullptr) == 0, "SDL_RenderCopy");
    SDL_RenderPresent(renderer);
}

} // namespace

int main(int /*argc*/, char* /*argv*/[])
{
    Check(SDL_Init(SDL_INIT_VIDEO) == 0, "SDL_Init");
    SDL_Window* window =
        SDL_CreateWindow("Veltrano", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                         kHeight, SDL_WINDOW_SHOWN);
    Check(window != nullptr, "SDL_CreateWindow");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    Check(renderer != nullptr, "SDL_CreateRenderer");
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, kWidth, kHeight);
    Check(texture != nullptr, "SDL_CreateTexture");

    std::fill(std::begin(pixels), std::end(pixels), 0xFF000000u);
    for (int x = 0; x <= 30; ++x) {
        // Integer division: x = 1 gives 2 / 3 = 0, x = 2 gives 3 / 3 = 1, and x = 30 gives 31 / 3
        // = 10.
        pixels[x + (x + 1) / 3 * kWidth] = 0xFFFFFFFF; // y = x / 3, rounded half up
    }
    Show(renderer, texture);

    // Sleeps between events instead of polling, which would show up in the idle CPU figure. A
    // failed wait leaves the loop as a quit does, still with status 0.
    for (SDL_Event event; SDL_WaitEvent(&event) != 0 && event.type != SDL_QUIT;) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            Show(renderer, texture);
        }
    }

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
