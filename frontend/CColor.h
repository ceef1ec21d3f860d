#pragma once

#include <SDL.h>

// One pixel, four bytes in memory order b, g, r, a. Read as a little-endian 32-bit word that is
// 0xAARRGGBB, so an array of them is texture data in the format below, as it stands.
struct CColor {
    Uint8 b;
    Uint8 g;
    Uint8 r;
    Uint8 a;

    // The texture format that means exactly these bytes: BGRA32 names the byte order in memory,
    // which on little-endian machines is ARGB8888 (0x16362004).
    static constexpr Uint32 format = SDL_PIXELFORMAT_BGRA32;

    CColor();                                                // opaque black
    CColor(Uint8 red, Uint8 green, Uint8 blue, Uint8 alpha); // note: not the memory order
    explicit CColor(Uint32 value);                           // stored whole, in the machine's order
};

static_assert(sizeof(CColor) == 4, "a CColor must be exactly one 32-bit texture pixel");
