#pragma once

namespace x11 {

// Whether the local X server named by `display` (":N", "unix:N" or ":N.S") takes connections but
// refused one that brings no authorisation. False when it cannot be reached at all, and for
// other forms of the name.
bool RefusesUnauthorised(const char* display);

} // namespace x11
