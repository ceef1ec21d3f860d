// The shared pieces of the program's tests on displays of their own (own_display.h).

#include "own_display.h"

#include "cpu.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

// Gives tests a display server that misbehaves on purpose, and the checks on how the program
// reports it. StandIn's constructor binds the listener before it starts the thread that runs
// Serve, and its destructor ends that thread through the stop pipe before it closes what the
// thread uses. ExpectTheLine then judges the program's exit, its message and the time it took,
// while ExpectAsleep looks at a program that should be idle. The SDL variants come from the
// build's macros, and PrintTo lets googletest show one by its name.
void PrintTo(const Sdl& sdl, std::ostream* out)
{
    *out << sdl.name;
}

// The two macros are tested independently, so the list has one row or two and is never empty.
std::vector<Sdl> Sdls()
{
#ifdef SYSTEM_SDL2_ON_SDL3
    std::vector<Sdl> sdls = {
        {"SystemSDL2OnSDL3", "", "SDL: No available video device", true, true}};
#else
    std::vector<Sdl> sdls = {
        {"SDL2", "", "SDL fell back to its offscreen video driver", false, false}};
#endif
#ifdef SDL3_LIBS
    sdls.push_back({"SDL2OnSDL3", SDL3_LIBS, "SDL: No available video device", true, true});
#endif
    return sdls;
}

StandIn::StandIn(Where where, Misbehaves how, const std::string& folder) : how_(how)
{
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        return;
    }
    if (where == Where::Wayland) {
        path_ = folder + "/wayland-standin";
        listener_ = Listen(AF_UNIX, path_, 0);
        environment_ = "WAYLAND_DISPLAY=" + path_;
        named_ = "WAYLAND_DISPLAY=\"" + path_ + "\"";
    }
    // A display number that nobody uses: the first whose address is free.
    for (int number = 300; where != Where::Wayland && listener_ < 0 && number < 700; ++number) {
        // Binding is itself the test for a free number: Listen gives -1 for an address in use and
        // the loop goes on. Number 300 means TCP port 6300, or the abstract name ending in X300,
        // which leaves no file behind.
        listener_ =
            where == Where::XOverTcp
                ? Listen(AF_INET, "", 6000 + number)
                : Listen(AF_UNIX,
                         std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number), 0);
        const std::string display =
            (where == Where::XOverTcp ? "127.0.0.1:" : ":") + std::to_string(number);
        environment_ = "DISPLAY=" + display;
        named_ = "DISPLAY=\"" + display + "\"";
    }
    // Without a listener there is no thread, which is why the destructor asks joinable() first.
    if (listener_ >= 0) {
        server_ = std::thread([this] { Serve(); });
    }
}

StandIn::~StandIn()
{
    if (server_.joinable()) {
        // The byte's value does not matter: it makes the pipe readable, which wakes Serve's poll
        // at once.
        const char stop = 0;
        if (write(stop_[1], &stop, 1) != 1) {
            std::abort(); // the server would never end
        }
        server_.join();
    }
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Only the Wayland socket has a path in the file system to remove.
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

// `name` for AF_UNIX: a path, or a name in the abstract namespace, which begins with a NUL.
int StandIn::Listen(int family, const std::string& name, int port)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<std::uint16_t>(port));
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    } else {
        auto* un = reinterpret_cast<sockaddr_un*>(&address);
        un->sun_family = AF_UNIX;
        const bool abstract = !name.empty() && name.front() == '\0';
        // A name as long as sun_path is refused too, since a path needs room for its closing NUL.
        if (name.size() >= sizeof un->sun_path) {
            close(fd);
            return -1;
        }
        std::memcpy(un->sun_path, name.data(), name.size());
        // A path's length counts its NUL, already there in the zeroed address. In an abstract name
        // each byte counts, so an extra NUL would make another name: "\0/tmp/.X11-unix/X300" is 20
        // bytes, and its length 22 with the 2 of the family.
        length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
    }
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(fd, 16) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// The answer that Drips sends: an X "Failed" set-up reply with a 40-byte reason, 48 bytes in
// all; a compositor's would be as well-formed. At a byte a second it would take 48 s.
std::string StandIn::Answer()
{
    const std::string reason(40, 'r');
    // Bytes 6 and 7 give the length in 4-byte words, low byte first: 10 words are the 40 bytes of
    // the reason.
    return std::string{0, 40, 11, 0, 0, 0, 10, 0} + reason;
}

// Runs on the server thread until the stop pipe is readable or poll fails with something other
// than EINTR.
void StandIn::Serve()
{
    std::vector<int> clients;
    std::vector<std::size_t> sent;
    for (;;) {
        pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        const int got = poll(ready, 2, 1000);
        if (got < 0 && errno != EINTR) {
            break;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            break;
        }
        if ((ready[0].revents & POLLIN) != 0) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && how_ == Misbehaves::ClosesAtOnce) {
                close(client);
            } else if (client >= 0) {
                std::string first;
                if (how_ == Misbehaves::Garbage) {
                    // Read as X, a "Failed" reply of 1798 words; as Wayland, a message of
                    // 1798 bytes to an object that does not exist.
                    for (int i = 0; i < 1024; ++i) {
                        first += static_cast<char>(i % 256);
                    }
                } else if (how_ == Misbehaves::CutShort) {
                    // The 8-byte header and 16 of the reason's 40 bytes: the client is left
                    // waiting for the rest.
                    first = Answer().substr(0, 24);
                }
                // For the other behaviours `first` is empty and nothing goes out. MSG_NOSIGNAL
                // keeps a client that has gone from ending the test with SIGPIPE.
                if (send(client, first.data(), first.size(), MSG_NOSIGNAL) < 0) {
                    // the program went: nothing to serve
                }
                // Kept open until Serve ends, so that the client meets silence and not a closed
                // connection; `sent` has the same index.
                clients.push_back(client);
                sent.push_back(0);
            }
        }
        // Only a poll that timed out drips, so each byte follows a quiet second.
        if (got == 0 && how_ == Misbehaves::Drips) {
            const std::string answer = Answer();
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (sent[i] < answer.size() &&
                    send(clients[i], &answer[sent[i]], 1, MSG_NOSIGNAL) == 1) {
                    ++sent[i];
                }
            }
        }
    }
    for (const int client : clients) {
        close(client);
    }
}

OwnFolder::OwnFolder()
{
    char name[] = "veltrano-display-XXXXXX";
    if (mkdtemp(name) != nullptr) {
        // mkdtemp's name is relative to the working directory; the absolute one still holds for a
        // process started elsewhere.
        char* absolute = realpath(name, nullptr);
        path = absolute != nullptr ? absolute : "";
        std::free(absolute);
    }
}

OwnFolder::~OwnFolder()
{
    std::error_code ignored;
    if (!path.empty()) {
        std::filesystem::remove_all(path, ignored);
    }
}

void ExpectTheLine(const Ending& ending, std::chrono::steady_clock::time_point launched, Says says,
                   const std::string& named, const std::string& did)
{
    // Taken on entry, so the time since the program's end counts too: call this as soon as it has
    // ended.
    const double seconds = SecondsSince(launched);
    const std::string begins = "Error in CSDL::Init : No display to show the window on: ";
    switch (says) {
    case Says::DidNotAnswer:
        EXPECT_EQ(ending, Exit(1, begins + named + " did not answer in 10 s\n"));
        EXPECT_GE(seconds, kBound) << "cut off before its bound";
        EXPECT_LT(seconds, kBound + kLate);
        return;
    case Says::CouldNotReach:
        EXPECT_EQ(ending, Exit(1, begins + "could not reach " + named + " (" + did + ")\n"));
        EXPECT_LT(seconds, kBound);
        return;
    case Says::Broke: {
        const std::string broke = begins + named + " broke the connection: ";
        // Which the system reports depends on whether the close came before the first write.
        EXPECT_TRUE(ending == Exit(1, broke + "Connection reset by peer\n") ||
                    ending == Exit(1, broke + "Broken pipe\n"))
            << testing::PrintToString(ending);
        EXPECT_LT(seconds, kBound);
        return;
    }
    }
    ADD_FAILURE() << "no such outcome";
}

void ExpectAsleep(const Program& program)
{
    Pause(1000); // past the start, into the wait
    // A nan fails this check as well, since no comparison with it is true.
    EXPECT_LT(CpuPercent(program.pid, 3.0), 5.0) << "(nan: its CPU time could not be read)";
}
