#pragma once

// What the program's tests on displays of their own share (e2e_own_server_test.cpp,
// stand_in_servers_test.cpp): the SDLs they run it on, display servers of the test's own that
// take the connection and then misbehave, a folder for their sockets, and the line the program
// must end with where a display does not answer, or not wholly, or breaks the connection.

#include "program.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The SDL the program runs on: the system's SDL2, or SDL2 on SDL3 (sdl2-compat) where the tests
// have it. They meet a missing display and a missing OpenGL each in their own way.
struct Sdl {
    std::string name;
    std::string libraries;      // the launcher's (program.h); empty: the system's
    std::string did;            // what the no-display line says SDL did
    bool softwareWithoutOpenGL; // with no OpenGL, SDL picks its software renderer by itself
    bool waylandFirst;          // SDL3 tries Wayland before X11, whatever DISPLAY holds
};

// For gtest's messages: the SDL's name, not its bytes.
void PrintTo(const Sdl& sdl, std::ostream* out);

// Each SDL this build has, the system's first.
std::vector<Sdl> Sdls();

// What the program says of each: its bound, 10 s, and the line's words.
constexpr double kBound = 10;
// How late past its bound a loaded machine may end the program.
constexpr double kLate = 5;

// A display server of the test's own: it takes every connection, then misbehaves as told.
enum class Where : std::uint8_t { XOverTcp, XOnAbstractSocket, Wayland };
enum class Misbehaves : std::uint8_t {
    Silent,       // says nothing
    Garbage,      // bytes that promise a message longer than the ones sent
    ClosesAtOnce, // closes each connection as it takes it
    Drips,        // a well-formed answer, one byte a second
    CutShort,     // X only: a "Failed" reply that promises a longer reason than it sends
};

class StandIn {
public:
    // `folder`: where a Wayland stand-in makes its socket.
    StandIn(Where where, Misbehaves how, const std::string& folder);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool listening() const { return listener_ >= 0; }
    const std::string& environment() const { return environment_; } // "DISPLAY=..."
    const std::string& named() const { return named_; }             // as the line names it

private:
    static int Listen(int family, const std::string& name, int port);
    static std::string Answer();
    void Serve();

    Misbehaves how_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::string path_;
    std::string environment_;
    std::string named_;
    std::thread server_;
};

// What the program must end with: the display named, and what it did.
enum class Says : std::uint8_t {
    DidNotAnswer,  // after the bound
    CouldNotReach, // at once, SDL having tried it (a closed X connection is Xlib's failure)
    Broke,         // at once, before SDL crashes on it
};

// A folder of the test's own, in the build tree (the tests' folder), for sockets; removed with
// what is in it.
struct OwnFolder {
    OwnFolder();
    ~OwnFolder();
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    std::string path;
};

// One line and status 1, within the bound or at once, as `says` has it; the program was
// launched at `launched`.
void ExpectTheLine(const Ending& ending, std::chrono::steady_clock::time_point launched, Says says,
                   const std::string& named, const std::string& did);

// The wait for an answer takes no CPU: the program sleeps in a wait with a deadline.
void ExpectAsleep(const Program& program);
