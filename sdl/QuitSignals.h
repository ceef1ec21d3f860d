#pragma once

// SIGINT and SIGTERM end the program with status 0 at any moment: at once while it starts, as
// SDL's quit event once it takes events. A signal the parent ignored stays ignored. POSIX.
namespace quit_signals {

// Before SDL_Init, so that SDL installs no handler of its own. `queued` runs on the signals'
// thread each time a quit event is in SDL's queue: to wake a wait that SDL does not know of.
void TakeOver(void (*queued)());
// The program looks at the event queue from now on: a signal becomes SDL's quit event.
void TakingEvents();
// SDL's event queue is about to go: a signal changes nothing from now on.
void Ending();
// The same, for the error line, which may be written while a quit event is being pushed.
void EndingNow();

} // namespace quit_signals
