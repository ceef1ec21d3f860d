#include "NoDisplay.h"

#include "Platform.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using platform::Quoted;

constexpr const char* kNoVideoDevice = "No available video device";

// True when `driver` is one of the comma-separated names in `requested` (SDL_VIDEODRIVER).
// SDL matches those names without regard to case, and so does this.
bool IsNamed(const char* requested, std::string_view driver)
{
    if (requested == nullptr) {
        return false;
    }
    // Compared as terminated strings: a view's data() does not end where the view does.
    const std::string wanted(driver);
    for (std::string_view rest(requested);;) {
        const std::size_t comma = rest.find(',');
        if (SDL_strcasecmp(std::string(rest.substr(0, comma)).c_str(), wanted.c_str()) == 0) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(comma + 1);
    }
}

bool ShowsNoWindow(const char* driver)
{
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// `NAME="value"` for a display variable that is set; empty when it is unset or empty.
std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? "" : name + ("=" + Quoted(value));
}

// `sdl` says what SDL did without a display: fell back to a driver, or gave up.
void SetNoDisplayError(const std::string& sdl, const no_display::Probes& probes)
{
    const std::string x = Setting("DISPLAY");
    const std::string wayland = Setting("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        SDL_SetError("No display to show the window on (%s; set DISPLAY or WAYLAND_DISPLAY)",
                     sdl.c_str());
        return;
    }
    const std::string tried = x.empty() || wayland.empty() ? x + wayland : x + " nor " + wayland;
    // Out of file descriptors, Xlib cannot read its cookie either, and the server then refuses:
    // the shortage is the cause to name.
    const std::string shortage =
        probes.descriptorShortage != nullptr ? probes.descriptorShortage() : "";
    if (!shortage.empty()) {
        SDL_SetError("No display to show the window on: too few file descriptors free to reach %s "
                     "(%s) (%s)",
                     tried.c_str(), shortage.c_str(), sdl.c_str());
        return;
    }
    const std::string missing = !x.empty() && probes.missingScreen != nullptr
                                    ? probes.missingScreen(std::getenv("DISPLAY"))
                                    : "";
    if (!missing.empty()) {
        const std::string andWayland = wayland.empty() ? "" : ", and could not reach " + wayland;
        SDL_SetError("No display to show the window on: %s names %s%s (%s)", x.c_str(),
                     missing.c_str(), andWayland.c_str(), sdl.c_str());
        return;
    }
    // Reached, but it would not let the program in: saying "could not reach" would send the
    // user after the wrong fault.
    if (!x.empty() && probes.refusesUnauthorised != nullptr &&
        probes.refusesUnauthorised(std::getenv("DISPLAY"))) {
        const std::string andWayland = wayland.empty() ? "" : ", and could not reach " + wayland;
        SDL_SetError("No display to show the window on: %s refused the connection (not "
                     "authorised; see XAUTHORITY)%s (%s)",
                     x.c_str(), andWayland.c_str(), sdl.c_str());
        return;
    }
    SDL_SetError("No display to show the window on: could not reach %s (%s)", tried.c_str(),
                 sdl.c_str());
}

// A live server on a loaded machine answers within a second (docs/platforms.md has the figures);
// ten seconds leaves a wide margin, and is still a short wait for a person.
constexpr std::chrono::seconds kAnswersWithin{10};

using Kind = platform::Answer::Kind;

// Silent when the probe did not come back within the bound.
platform::Answer Ask(const no_display::StartProbes& probes,
                     const std::function<platform::Answer()>& probe)
{
    // Shared: a probe given up on may still write its answer later.
    const auto answer = std::make_shared<platform::Answer>();
    if (!probes.within([answer, probe] { *answer = probe(); }, kAnswersWithin)) {
        return {Kind::Silent, ""};
    }
    return *answer;
}

// What keeps SDL from going on to the display `named`, or "".
std::string Trouble(const platform::Answer& answer, const std::string& named, bool needsSeat)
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

bool no_display::Answers(const StartProbes& probes)
{
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool anyDriver = requested == nullptr || *requested == '\0';
    const std::string xNamed = Setting("DISPLAY");
    const bool x = (anyDriver || IsNamed(requested, "x11")) && !xNamed.empty();
    const bool wayland = anyDriver || IsNamed(requested, "wayland");
    const std::string waylandNamed = Setting("WAYLAND_DISPLAY").empty()
                                         ? "the Wayland compositor \"wayland-0\""
                                         : Setting("WAYLAND_DISPLAY");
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
    platform::Answer xAnswer;
    const auto askX = [&] {
        if (x && trouble.empty()) {
            const char* named = std::getenv("DISPLAY");
            const std::string display = named != nullptr ? named : "";
            xAnswer = Ask(probes, [display, probe = probes.x] { return probe(display.c_str()); });
            trouble = Trouble(xAnswer, xNamed, needsSeat);
        }
    };
    const auto askWayland = [&] {
        if (wayland && trouble.empty()) {
            trouble = Trouble(Ask(probes, probes.wayland), waylandNamed, needsSeat);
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

bool no_display::ShowsWindows(Uint32 flags, const Probes& probes)
{
    if ((flags & SDL_INIT_VIDEO) == 0) {
        return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && ShowsNoWindow(driver) &&
        !IsNamed(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) {
        SetNoDisplayError("SDL fell back to its " + std::string(driver) + " video driver", probes);
        return false;
    }
    return true;
}

void no_display::NameTheMissingDisplay(Uint32 flags, const Probes& probes)
{
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // SDL's text when no video driver would start; with SDL3 that is every driver that shows
    // windows. A driver the user named fails with SDL's own text, as it does on SDL2.
    const std::string error = SDL_GetError();
    if ((flags & SDL_INIT_VIDEO) != 0 && (requested == nullptr || *requested == '\0') &&
        error == kNoVideoDevice) {
        SetNoDisplayError("SDL: " + error, probes);
    }
}
