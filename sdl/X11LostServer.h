#pragma once

namespace x11 {

// SDL leaves a lost X connection to Xlib, which ends the process with status 1 and no line. From
// now on a lost connection sets SDL's error text, naming the X server, and calls `fail`, which
// must not return.
void OnLostServer(void (*fail)());

} // namespace x11
