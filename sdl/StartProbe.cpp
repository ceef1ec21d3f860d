#include "StartProbe.h"

#include "Displays.h"
#include "wayland/Wayland.h"
#include "x11/X11.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

using Answer = displays::Answer;
using Kind = Answer::Kind;

// A live server on a loaded machine answers within a second (docs/platforms.md has the figures);
// ten seconds leaves a wide margin, and is still a short wait for a person.
constexpr std::chrono::seconds kAnswersWithin{10};

// Runs `work` on a thread of its own and waits for it, asleep, at most `bound`: true once it has
// returned, false when the bound passed first. The thread is then left where it blocks (in a
// library's poll() on a display that never answers), for the process's end to take; `work` must
// own whatever it touches. A quit signal meanwhile still ends the program at once
// (posix/Signals.cpp).
bool FinishesWithin(const std::function<void()>& work, std::chrono::milliseconds bound)
{
    struct Finish {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared: a thread given up on may still finish after the caller has gone on.
    const auto finish = std::make_shared<Finish>();
    try {
        std::thread([finish, work] {
            work();
            const std::lock_guard<std::mutex> lock(finish->lock);
            finish->finished = true;
            finish->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        work(); // no thread to be had: unbounded, as SDL itself would wait
        return true;
    }
    std::unique_lock<std::mutex> lock(finish->lock);
    return finish->done.wait_for(lock, bound, [&] { return finish->finished; });
}

// Silent when the probe did not come back within the bound.
Answer Ask(const std::function<Answer()>& probe)
{
    // Shared: a probe given up on may still write its answer later.
    const auto answer = std::make_shared<Answer>();
    if (!FinishesWithin([answer, probe] { *answer = probe(); }, kAnswersWithin)) {
        return {Kind::Silent, ""};
    }
    return *answer;
}

// What keeps SDL from going on to the display `named`, or "".
std::string Trouble(const Answer& answer, const std::string& named, bool needsSeat)
{
    switch (answer.kind) {
    case Kind::Unreachable:
    case Kind::Answered:
        return "";
    case Kind::Silent:
        return named + " did not answer in " + std::to_string(kAnswersWithin.count()) + " s";
    case Kind::Broke:
        return named + " broke the connection: " + answer.why;
    case Kind::NoSeat:
        return needsSeat ? named + " offers no seat (wl_seat), which SDL before 2.30.0 needs" : "";
    }
    return "";
}

} // namespace

bool start_probe::DisplaysAnswer()
{
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool anyDriver = requested == nullptr || *requested == '\0';
    const std::string xNamed = displays::Shown("DISPLAY");
    const bool triesX = (anyDriver || displays::IsNamed(requested, "x11")) && !xNamed.empty();
    const bool triesWayland = anyDriver || displays::IsNamed(requested, "wayland");
    const std::string waylandNamed = displays::Shown("WAYLAND_DISPLAY").empty()
                                         ? "the Wayland compositor \"wayland-0\""
                                         : displays::Shown("WAYLAND_DISPLAY");
    SDL_version version;
    SDL_GetVersion(&version);
    // sdl2-compat numbers its releases from x.y.50 on. SDL3 under it tries Wayland first, and
    // X11 as well where it prefers that to the compositor it reached (both given, under KDE);
    // classic SDL2 tries X11 first, and Wayland only when X11 fails.
    const bool onSdl3 = version.patch >= 50;
    // Classic SDL2 dereferences the seat it never made (SDL commit 467f1d52e4, in 2.30.0).
    const bool needsSeat =
        SDL_VERSIONNUM(version.major, version.minor, version.patch) < SDL_VERSIONNUM(2, 30, 0);

    std::string trouble;
    Answer xAnswer;
    const auto askX = [&] {
        if (triesX && trouble.empty()) {
            const char* named = std::getenv("DISPLAY");
            const std::string display = named != nullptr ? named : "";
            xAnswer = Ask([display] { return x11::Answers(display.c_str()); });
            trouble = Trouble(xAnswer, xNamed, needsSeat);
        }
    };
    const auto askWayland = [&] {
        if (triesWayland && trouble.empty()) {
            trouble = Trouble(Ask(wayland::Answers), waylandNamed, needsSeat);
        }
    };
    if (onSdl3) {
        askWayland();
        askX();
    } else {
        askX();
        if (xAnswer.kind != Kind::Answered) {
            askWayland();
        }
    }
    if (trouble.empty()) {
        return true;
    }
    SDL_SetError("No display to show the window on: %s", trouble.c_str());
    return false;
}
