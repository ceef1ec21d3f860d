#pragma once

#include <algorithm>
#include <string>

// `value` in quotes, with control characters shown as '?', so that an error line that names a
// display stays one line whatever the user's variable holds.
inline std::string Quoted(const char* value)
{
    std::string text = std::string("\"") + value + "\"";
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return text;
}
