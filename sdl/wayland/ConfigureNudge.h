#pragma once

// Between the compositor watch (Watch.cpp) and SDL3's configure nudge (ConfigureNudge.cpp), whose
// asking runs on the watch's thread, the one thread that sleeps while the window is made. Private
// to wayland/.
namespace wayland::configure_nudge {

// As the watch starts, while SDL makes the window: from here on the nudge asks, where SDL3 runs.
void Start();
// How long the watch's thread may sleep before it calls Again: the nudge's interval while the
// nudge runs, else -1 (for ever).
int SleepAtMostMs();
// From the watch's thread, each time it slept SleepAtMostMs().
void Again();
// Once the making has returned (and where the watch could not start).
void Stop();

} // namespace wayland::configure_nudge
