#pragma once

#include <string>

// What every POSIX system shares: the signals that would end the program without its status,
// and the file descriptors that reaching a display takes.
namespace posix {

// SIGINT and SIGTERM end the program with status 0 at any moment: at once while it starts, as
// SDL's quit event once it takes events, and within half a second however long the close takes
// (a frozen display server). A signal the parent ignored stays ignored.
//
// Before SDL_Init, so that SDL installs no handler of its own. `queued` runs on the signals'
// thread each time a quit event is in SDL's queue: to wake a wait that SDL does not know of.
void TakeQuitSignals(void (*queued)());
// The program looks at the event queue from now on: a signal becomes SDL's quit event.
void TakingEvents();
// SDL's event queue is about to go: a signal pushes no event from now on, but still ends the
// program with status 0 within half a second.
void Ending();
// The error line is being written, maybe while a quit event is being pushed: a signal changes
// nothing from now on, and status 1 stands.
void EndingNow();

// A write that fails must not end the program by a signal: a reader that has gone away
// (SIGPIPE) or a file at its size limit (SIGXFSZ, ulimit -f) makes the write fail instead, so
// that status 1 stands after the error line.
//
// From the start: a library may write a file of its own before any line (Mesa keeps a shader
// cache; seen with Mesa 25 on Debian 13).
void SurviveFileSizeLimit();
// Before the error line: standard output may be a pipe nobody reads, too. On Linux from the
// start as well: xcb writes to the X server without MSG_NOSIGNAL.
void SurviveFailedWrites();

// Reaching a display takes several file descriptors at once (Xlib's socket and its authority
// file, SDL's second connection, Mesa's devices); with too few, Xlib fails in ways that look like
// other faults (no cookie read, so "refused"). "N free of ulimit -n M" when fewer are free than a
// connection needs, else "".
std::string DescriptorShortage();

} // namespace posix
