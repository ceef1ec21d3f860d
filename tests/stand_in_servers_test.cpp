// Stand-in display servers of the test's own (own_display.h), and the real program on each: X
// over TCP on loopback, X on the abstract socket, Wayland on a socket in a folder of the test's
// own, each taking the connection and then silent, sending garbage, answering a byte a second,
// closing at once, or (X) sending a "Failed" reply cut short. No real display server runs: only
// the program and the stand-in, in a thread of the test.
//
// Run: each row is a CTest test of its own (label e2e), so that their 10 s bounds run side by
// side: `ctest --test-dir build -R AStuckOrBrokenDisplay -j6`. Run on its own,
// build/tests/stand_in_servers_test takes the rows one after another, most of them 10 s each.

#include <gtest/gtest.h>

#include "own_display.h"

#include <chrono>
#include <ostream>
#include <string>
#include <tuple>

// Displays that take the connection and then do not answer, or not wholly, or break it: SDL
// would wait on them for ever, or crash. Each ends with one line and status 1, within the
// program's bound where the display says nothing.
namespace {

struct StandInCase {
    const char* name;
    Where where;
    Misbehaves how;
    Says says;
};

// For gtest's messages: the case's name, not its bytes.
void PrintTo(const StandInCase& c, std::ostream* out)
{
    *out << c.name;
}

const StandInCase kStandIns[] = {
    {"XOverTcpSilent", Where::XOverTcp, Misbehaves::Silent, Says::DidNotAnswer},
    {"XOverTcpGarbage", Where::XOverTcp, Misbehaves::Garbage, Says::DidNotAnswer},
    {"XOverTcpDrips", Where::XOverTcp, Misbehaves::Drips, Says::DidNotAnswer},
    {"XOverTcpCutShort", Where::XOverTcp, Misbehaves::CutShort, Says::DidNotAnswer},
    {"XOverTcpClosesAtOnce", Where::XOverTcp, Misbehaves::ClosesAtOnce, Says::CouldNotReach},
    {"XSocketSilent", Where::XOnAbstractSocket, Misbehaves::Silent, Says::DidNotAnswer},
    {"XSocketGarbage", Where::XOnAbstractSocket, Misbehaves::Garbage, Says::DidNotAnswer},
    {"XSocketDrips", Where::XOnAbstractSocket, Misbehaves::Drips, Says::DidNotAnswer},
    {"XSocketCutShort", Where::XOnAbstractSocket, Misbehaves::CutShort, Says::DidNotAnswer},
    {"XSocketClosesAtOnce", Where::XOnAbstractSocket, Misbehaves::ClosesAtOnce,
     Says::CouldNotReach},
    {"WaylandSilent", Where::Wayland, Misbehaves::Silent, Says::DidNotAnswer},
    {"WaylandGarbage", Where::Wayland, Misbehaves::Garbage, Says::DidNotAnswer},
    {"WaylandDrips", Where::Wayland, Misbehaves::Drips, Says::DidNotAnswer},
    {"WaylandClosesAtOnce", Where::Wayland, Misbehaves::ClosesAtOnce, Says::Broke},
};

class AStuckOrBrokenDisplay : public testing::TestWithParam<std::tuple<Sdl, StandInCase>> {
protected:
    void TearDown() override
    {
        if (program.pid > 0) {
            WaitForExit(program, 0);
        }
    }
    Program program;
};

TEST_P(AStuckOrBrokenDisplay, EndsInOneLine)
{
    const auto& [sdl, c] = GetParam();
    OwnFolder folder;
    ASSERT_NE(folder.path, "");
    {
        const StandIn standIn(c.where, c.how, folder.path);
        ASSERT_TRUE(standIn.listening());
        // Only the stand-in: no other display, and an empty runtime folder, where SDL and the
        // program would look for "wayland-0".
        const auto launched = std::chrono::steady_clock::now();
        program = Launch(VELTRANO_EXE, {},
                         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                          "XDG_RUNTIME_DIR=" + folder.path, standIn.environment()},
                         Launcher{{}, {}, 1, sdl.libraries});
        if (c.says == Says::DidNotAnswer) {
            ExpectAsleep(program);
        }
        const Ending ending = WaitForExit(program, kBound + 2 * kLate);
        ExpectTheLine(ending, launched, c.says, standIn.named(), sdl.did);
    }
}

INSTANTIATE_TEST_SUITE_P(OnEachSdl, AStuckOrBrokenDisplay,
                         testing::Combine(testing::ValuesIn(Sdls()), testing::ValuesIn(kStandIns)),
                         [](const testing::TestParamInfo<std::tuple<Sdl, StandInCase>>& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
