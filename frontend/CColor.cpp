/*
 * Builds pixels channel by channel, or by copying a whole word over the bytes.
 */
#include "CColor.h"

#include <cstring>

CColor::CColor() : b(0), g(0), r(0), a(255) {}

CColor::CColor(Uint8 red, Uint8 green, Uint8 blue, Uint8 alpha)
    : b(blue), g(green), r(red), a(alpha)
{
}

CColor::CColor(Uint32 value) : CColor()
{
    std::memcpy(this, &value, sizeof value);
}
