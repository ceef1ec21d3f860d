#pragma once

#include <string>

namespace file_descriptors {

// Reaching a display takes several file descriptors at once (Xlib's socket and its authority
// file, SDL's second connection, Mesa's devices); with too few, Xlib fails in ways that look like
// other faults (no cookie read, so "refused"). "N free of ulimit -n M" when fewer are free than a
// connection needs, else "". POSIX.
std::string Shortage();

} // namespace file_descriptors
