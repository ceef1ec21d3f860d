#pragma once

namespace x11 {

// Xlib reads the X authority file (XAUTHORITY, or else ~/.Xauthority) as it connects, and never
// comes back from one that does not end: a named pipe blocks its open, a device such as /dev/zero
// reads for ever. True when DISPLAY is unset or empty, when there is no such file, and when it is
// a regular file, a folder, or /dev/null (a common way to say "no cookies"); otherwise false, with
// SDL's error text naming the file.
bool AuthorityFileEnds();

} // namespace x11
