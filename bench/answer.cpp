// How long the displays of the tests' desktops take to answer the program's start: Xlib's
// connection set-up and reply, libwayland's roundtrip with the registry (the asking that the
// program bounds before SDL_Init), and SDL_Init as a whole; to choose that bound with a margin.
// Run several at once, each on a desktop of its own, to see them under load.
//
//   veltrano_answer_bench DESKTOP [rounds]     (20 by default)
//
// DESKTOP is a row of the tests' table (tests/rows.cpp) but Wine. The benchmark starts that
// desktop for itself, as a test does, and starts itself on it, as the row starts the program,
// once a round; that child measures and prints its figures.

#include "desktop.h"
#include "wayland/Wayland.h"
#include "x11/X11.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The child: each display its environment names, then SDL_Init; -1 for one not named.
int Probe()
{
    double xMs = -1;
    double waylandMs = -1;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        const auto start = Clock::now();
        const bool answered = x11::Answers(display).kind == displays::Answer::Kind::Answered;
        xMs = answered ? MsSince(start) : -2;
    }
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) {
        const auto start = Clock::now();
        const bool answered = wayland::Answers().kind == displays::Answer::Kind::Answered;
        waylandMs = answered ? MsSince(start) : -2;
    }
    const auto start = Clock::now();
    const bool initialised = SDL_Init(SDL_INIT_VIDEO) == 0;
    const double initMs = MsSince(start);
    std::printf("%.3f %.3f %.3f %s\n", xMs, waylandMs, initialised ? initMs : -2,
                initialised ? SDL_GetCurrentVideoDriver() : "none");
    SDL_Quit();
    return 0;
}

std::string LoadAverage()
{
    std::ifstream load("/proc/loadavg");
    std::string one;
    load >> one;
    return one;
}

struct Figures {
    std::vector<double> x, wayland, init;
};

std::string Spread(std::vector<double> values)
{
    if (values.empty()) {
        return "not asked";
    }
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.1f (%.1f–%.1f)", values[values.size() / 2], values.front(),
                  values.back());
    return text;
}

int Measure(Desktop& desktop, int rounds)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        std::fprintf(stderr, "cannot find the benchmark's own program\n");
        return 2;
    }
    Figures figures;
    std::string drivers;
    std::string loads;
    for (int i = 0; i < rounds; ++i) {
        Program child = desktop.Launch({"--probe"}, {}, self);
        const Ending ending = WaitForExit(child, 60);
        double x = 0, wayland = 0, init = 0;
        char driver[32] = {};
        if (!ending.exited || ending.status != 0 ||
            std::sscanf(ending.output.c_str(), "%lf %lf %lf %31s", &x, &wayland, &init, driver) !=
                4 ||
            x == -2 || wayland == -2 || init == -2) {
            std::fprintf(stderr, "round %d: the probe failed: %s\n", i + 1, ending.output.c_str());
            return 1;
        }
        for (const auto& [value, into] :
             {std::pair{x, &figures.x}, {wayland, &figures.wayland}, {init, &figures.init}}) {
            if (value >= 0) {
                into->push_back(value);
            }
        }
        if (drivers.find(driver) == std::string::npos) {
            drivers += std::string(drivers.empty() ? "" : ", ") + driver;
        }
        loads += (loads.empty() ? "" : " ") + LoadAverage();
    }
    std::printf("| %s | %d | %s | %s | %s | %s | %s |\n", desktop.row().name.c_str(), rounds,
                Spread(figures.x).c_str(), Spread(figures.wayland).c_str(),
                Spread(figures.init).c_str(), drivers.c_str(), loads.c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) {
        return Probe();
    }
    const std::string name = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const std::vector<Row> rows =
        RowsWhere([](const Row& row) { return row.name.find("Wine") == std::string::npos; });
    std::string names;
    const Row* row = RowNamed(name, rows, names);
    if (row == nullptr) {
        std::fprintf(stderr, "usage: veltrano_answer_bench [%s] [rounds]\n", names.c_str());
        return 2;
    }
    const std::unique_ptr<Desktop> desktop = Desktop::Start(*row);
    const std::string error = desktop->Error();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    return Measure(*desktop, rounds);
}
