// CSDL's checks, with the SDL library replaced by the stand-in in fake_sdl.cpp.

#include "CSDL.h"
#include "fake_sdl.h"
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x10);
SDL_Renderer* const kRenderer = reinterpret_cast<SDL_Renderer*>(0x20);
SDL_Texture* const kTexture = reinterpret_cast<SDL_Texture*>(0x30);

struct CheckedCall {
    const char* name; // as the error line prints it
    bool returnsHandle;
    int success; // the int result that means success (unused for handles)
    std::function<void()> call;
};

const std::vector<CheckedCall>& CheckedCalls()
{
    static SDL_Event event;
    static const Uint32 pixel = 0;
    static const std::vector<CheckedCall> calls = {
        {"CSDL::Init", false, 0, [] { sdl.Init(SDL_INIT_VIDEO); }},
        {"CSDL::CreateWindow", true, 0, [] { sdl.CreateWindow("t", 0, 0, 64, 48, 0); }},
        {"CSDL::CreateRenderer", true, 0, [] { sdl.CreateRenderer(kWindow, -1, 0); }},
        {"CSDL::CreateTexture", true, 0,
         [] { sdl.CreateTexture(kRenderer, SDL_PIXELFORMAT_ARGB8888, 0, 64, 48); }},
        {"CSDL::SetRenderDrawColor", false, 0,
         [] { sdl.SetRenderDrawColor(kRenderer, 1, 2, 3, 4); }},
        {"CSDL::RenderClear", false, 0, [] { sdl.RenderClear(kRenderer); }},
        {"CSDL::UpdateTexture", false, 0, [] { sdl.UpdateTexture(kTexture, nullptr, &pixel, 4); }},
        {"CSDL::RenderCopy", false, 0,
         [] { sdl.RenderCopy(kRenderer, kTexture, nullptr, nullptr); }},
        {"CSDL::WaitEvent", false, 1, [] { sdl.WaitEvent(&event); }},
    };
    return calls;
}

// The failing results of a call: null for a handle; for an int, every value but success,
// of either sign.
std::vector<int> FailingResults(const CheckedCall& c)
{
    if (c.returnsHandle) {
        return {0};
    }
    return c.success == 0 ? std::vector<int>{-1, 1, 42} : std::vector<int>{0};
}

class CSDLTest : public testing::Test {
protected:
    void SetUp() override { fake = FakeSdl{}; }
};

TEST_F(CSDLTest, EveryCheckedCallPrintsOneLineAndExitsOnFailure)
{
    for (const CheckedCall& c : CheckedCalls()) {
        for (int result : FailingResults(c)) {
            SCOPED_TRACE(std::string(c.name) + " with result " + std::to_string(result));
            fake = FakeSdl{};
            fake.nullHandles = c.returnsHandle;
            fake.intResult = c.returnsHandle ? 0 : result;
            fake.error = "Boom: device lost";
            // Exactly one line, and nothing after the failed call ran.
            EXPECT_EQ(RunInChild(c.call),
                      Exit(1, std::string("Error in ") + c.name + " : Boom: device lost\n"));
        }
    }
}

TEST_F(CSDLTest, EveryCheckedCallReturnsQuietlyOnSuccess)
{
    for (const CheckedCall& c : CheckedCalls()) {
        SCOPED_TRACE(c.name);
        fake.intResult = c.success;
        EXPECT_EQ(RunInChild(c.call), kReturned);
    }
}

TEST_F(CSDLTest, EmptyErrorTextStillGivesTheWholeLine)
{
    fake.intResult = -1;
    fake.error = "";
    EXPECT_EQ(RunInChild([] { sdl.RenderCopy(kRenderer, kTexture, nullptr, nullptr); }),
              Exit(1, "Error in CSDL::RenderCopy : \n"));
}

TEST_F(CSDLTest, PollEventPassesSdlsResultThrough)
{
    SDL_Event event;
    for (int pending : {0, 1}) {
        fake.intResult = pending;
        EXPECT_EQ(sdl.PollEvent(&event), pending);
    }
}

// SDL falls back to a driver that shows nothing when no display can be reached. That is an
// Init failure, unless the user named that driver in SDL_VIDEODRIVER.
TEST_F(CSDLTest, InitRefusesAVideoDriverThatShowsNoWindowUnlessNamed)
{
    struct Case {
        const char* driver;
        const char* requested;
        bool fails;
    };
    const Case cases[] = {
        {"x11", nullptr, false},      {"wayland", nullptr, false},
        {"offscreen", nullptr, true}, {"dummy", nullptr, true},
        {"offscreen", "x11", true},   {"offscreen", "offscreenx", true},
        {"offscreen", "", true},      {"offscreen", "offscreen", false},
        {"dummy", "DUMMY", false},    {"offscreen", "x11,offscreen", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) +
                     " with SDL_VIDEODRIVER=" + (c.requested ? c.requested : "(unset)"));
        fake.videoDriver = c.driver;
        fake.videoDriverHint = c.requested;
        const Ending child = RunInChild([] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            sdl.Init(SDL_INIT_VIDEO);
        });
        EXPECT_EQ(child, c.fails ? Exit(1, std::string("Error in CSDL::Init : No display to show "
                                                       "the window on (SDL fell back to its ") +
                                               c.driver +
                                               " video driver; set DISPLAY or WAYLAND_DISPLAY)\n")
                                 : kReturned);
    }
}

// How each SDL meets a missing display: SDL2 falls back to its offscreen driver, which the
// program refuses after Init; SDL3 (and SDL2 on it, sdl2-compat) fails Init itself.
struct WithoutADisplay {
    const char* sdl;
    bool initFails;
    const char* did; // what the line says SDL did
};
const WithoutADisplay kWithoutADisplay[] = {
    {"SDL2", false, "SDL fell back to its offscreen video driver"},
    {"SDL3", true, "SDL: No available video device"},
};

void MeetNoDisplay(const WithoutADisplay& sdl)
{
    if (sdl.initFails) {
        fake.intResult = -1;
        fake.error = "No available video device";
        fake.videoDriver = "";
    } else {
        fake.videoDriver = "offscreen";
    }
}

// When the user named a display and SDL could not reach it, the line says which; the old advice
// to set a variable is only for when none is set. Both SDLs give the same line, each saying
// what it did.
TEST_F(CSDLTest, NoDisplayLineNamesTheDisplaysThatCouldNotBeReached)
{
    struct Case {
        const char* display;
        const char* wayland;
        bool xRefuses;    // the X server is there, but lets nobody in without authorisation
        const char* says; // before and after what SDL did
        const char* then;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, " (", "; set DISPLAY or WAYLAND_DISPLAY)"},
        {"", "", false, " (", "; set DISPLAY or WAYLAND_DISPLAY)"},
        {":77", nullptr, false, ": could not reach DISPLAY=\":77\" (", ")"},
        {nullptr, "wayland-9", false, ": could not reach WAYLAND_DISPLAY=\"wayland-9\" (", ")"},
        {":77", "/run/stale", false,
         ": could not reach DISPLAY=\":77\" nor WAYLAND_DISPLAY=\"/run/stale\" (", ")"},
        // Still one line, whatever the variable holds.
        {":1\nError in CSDL::Fake : x\r", nullptr, false,
         ": could not reach DISPLAY=\":1?Error in CSDL::Fake : x?\" (", ")"},
        // Reached, but refused: not "could not reach".
        {":5", nullptr, true,
         ": DISPLAY=\":5\" refused the connection (not authorised; see XAUTHORITY) (", ")"},
        {":5", "wayland-9", true,
         ": DISPLAY=\":5\" refused the connection (not authorised; see XAUTHORITY), and could not "
         "reach WAYLAND_DISPLAY=\"wayland-9\" (",
         ")"},
        {nullptr, "wayland-9", true, ": could not reach WAYLAND_DISPLAY=\"wayland-9\" (", ")"},
    };
    for (const WithoutADisplay& sdl : kWithoutADisplay) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sdl.sdl) + ", DISPLAY=" + (c.display ? c.display : "(unset)") +
                         " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)") +
                         (c.xRefuses ? ", refused" : ""));
            fake = FakeSdl{};
            MeetNoDisplay(sdl);
            fake.xRefuses = c.xRefuses;
            const Ending child = RunInChild([&c] {
                for (const auto& [name, value] :
                     {std::pair{"DISPLAY", c.display}, std::pair{"WAYLAND_DISPLAY", c.wayland}}) {
                    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
                }
                ::sdl.Init(SDL_INIT_VIDEO);
            });
            EXPECT_EQ(child, Exit(1, std::string("Error in CSDL::Init : No display to show the "
                                                 "window on") +
                                         c.says + sdl.did + c.then + "\n"));
        }
    }
}

// Before SDL_Init the program asks the displays that SDL would try, in SDL's order: classic
// SDL2 X11 first, and Wayland only when X11 fails; SDL3 (sdl2-compat, 2.x.50 on) Wayland first,
// then X11 too. SDL_VIDEODRIVER narrows them. One that SDL would hang or crash on gives the
// line; any other lets SDL go on, SDL's own failures included.
TEST_F(CSDLTest, TheDisplaysAreAskedInSdlsOrderAndOnlyTroubleStopsTheStart)
{
    using Kind = displays::Answer::Kind;
    const SDL_version classic{2, 26, 5};
    const SDL_version seated{2, 30, 0};
    const SDL_version compat{2, 32, 54};
    const displays::Answer answered{Kind::Answered, ""};
    const displays::Answer unreachable{Kind::Unreachable, ""};
    const displays::Answer silent{Kind::Silent, ""};
    const displays::Answer broke{Kind::Broke, "Connection reset by peer"};
    const displays::Answer seatless{Kind::NoSeat, ""};
    struct Case {
        SDL_version version;
        const char* display;
        const char* wayland;
        const char* requested; // SDL_VIDEODRIVER
        displays::Answer x;
        displays::Answer compositor;
        std::string asked;
        std::string says; // after "No display to show the window on: "; "" when SDL goes on
    };
    const std::string didNot = " did not answer in 10 s";
    const Case cases[] = {
        {classic, ":5", "w", nullptr, answered, silent, "[x]", ""},
        {classic, ":5", "w", nullptr, unreachable, answered, "[x][wayland]", ""},
        {classic, ":5", "w", nullptr, unreachable, unreachable, "[x][wayland]", ""},
        {classic, ":5", "w", nullptr, silent, answered, "[x]", "DISPLAY=\":5\"" + didNot},
        {classic, ":5", "w", nullptr, unreachable, silent, "[x][wayland]",
         "WAYLAND_DISPLAY=\"w\"" + didNot},
        {classic, nullptr, "w", nullptr, answered, seatless, "[wayland]",
         "WAYLAND_DISPLAY=\"w\" offers no seat (wl_seat), which SDL before 2.30.0 needs"},
        {seated, nullptr, "w", nullptr, answered, seatless, "[wayland]", ""},
        {compat, nullptr, "w", nullptr, answered, seatless, "[wayland]", ""},
        {compat, ":5", "w", nullptr, answered, answered, "[wayland][x]", ""},
        {compat, ":5", "w", nullptr, silent, answered, "[wayland][x]", "DISPLAY=\":5\"" + didNot},
        {compat, ":5", "w", nullptr, answered, silent, "[wayland]",
         "WAYLAND_DISPLAY=\"w\"" + didNot},
        {compat, ":5", nullptr, nullptr, answered, broke, "[wayland]",
         "the Wayland compositor \"wayland-0\" broke the connection: Connection reset by peer"},
        {classic, ":5", "w", "wayland", silent, answered, "[wayland]", ""},
        {compat, ":5", "w", "x11", answered, silent, "[x]", ""},
        {compat, ":5", "w", "offscreen", silent, silent, "", ""},
        {classic, "", "w", nullptr, silent, answered, "[wayland]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version.minor) + "." + std::to_string(c.version.patch) +
                     " DISPLAY=" + (c.display ? c.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)") +
                     " SDL_VIDEODRIVER=" + (c.requested ? c.requested : "(unset)"));
        fake = FakeSdl{};
        fake.version = c.version;
        fake.videoDriverHint = c.requested;
        fake.xAnswer = c.x;
        fake.waylandAnswer = c.compositor;
        fake.showAsking = true;
        const Ending child = RunInChild([&c] {
            for (const auto& [name, value] :
                 {std::pair{"DISPLAY", c.display}, std::pair{"WAYLAND_DISPLAY", c.wayland}}) {
                value != nullptr ? setenv(name, value, 1) : unsetenv(name);
            }
            ::sdl.Init(SDL_INIT_VIDEO);
        });
        EXPECT_EQ(child, c.says.empty() ? Exit(0, c.asked + kReturned.output)
                                        : Exit(1, c.asked +
                                                      "Error in CSDL::Init : No display to show "
                                                      "the window on: " +
                                                      c.says + "\n"));
    }
}

// Only SDL's failure for "no video driver would start" becomes the no-display line, and only
// when the user named no driver: a named one fails with SDL's own text on either SDL, and any
// other failure keeps SDL's text.
TEST_F(CSDLTest, AFailedInitKeepsSdlsTextButForNoDisplay)
{
    struct Case {
        Uint32 flags;
        const char* error;
        const char* requested; // SDL_VIDEODRIVER
        bool named;            // the line names the missing display
    };
    const Case cases[] = {
        {SDL_INIT_VIDEO, "No available video device", nullptr, true},
        {SDL_INIT_VIDEO, "No available video device", "", true},
        {SDL_INIT_VIDEO | SDL_INIT_TIMER, "No available video device", nullptr, true},
        {SDL_INIT_VIDEO, "No available video device", "x11", false},
        {SDL_INIT_VIDEO, "x11 not available", "x11", false},
        {SDL_INIT_VIDEO, "Out of memory", nullptr, false},
        {SDL_INIT_VIDEO, "No available video device (and more)", nullptr, false},
        {SDL_INIT_TIMER, "No available video device", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error) +
                     " with SDL_VIDEODRIVER=" + (c.requested ? c.requested : "(unset)") +
                     ", flags " + std::to_string(c.flags));
        fake.intResult = -1;
        fake.error = c.error;
        fake.videoDriverHint = c.requested;
        const Ending child = RunInChild([&c] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            sdl.Init(c.flags);
        });
        EXPECT_EQ(child, Exit(1, std::string("Error in CSDL::Init : ") +
                                     (c.named ? "No display to show the window on (SDL: No "
                                                "available video device; set DISPLAY or "
                                                "WAYLAND_DISPLAY)"
                                              : c.error) +
                                     "\n"));
    }
}

// Status 1 is the contract, whether or not anyone reads the line.
TEST_F(CSDLTest, ErrorExitsWithStatusOneWhateverStandardOutputIs)
{
    struct Case {
        const char* name;
        std::function<void()> redirect; // points standard output somewhere unwritable
    };
    const Case cases[] = {
        {"a pipe nobody reads",
         [] {
             int fds[2];
             if (pipe(fds) != 0 || close(fds[0]) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
                 _exit(126);
             }
         }},
        {"/dev/full",
         [] {
             if (dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO) < 0) {
                 _exit(126);
             }
         }},
        {"closed", [] { close(STDOUT_FILENO); }},
        {"a file at its size limit", OutputToAFileAtItsSizeLimit},
    };
    fake.intResult = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing reaches the captured output: the line went where the case points it.
        EXPECT_EQ(RunInChild([&c] {
                      c.redirect();
                      sdl.RenderCopy(kRenderer, kTexture, nullptr, nullptr);
                  }),
                  Exit(1, ""));
    }
}

// A watch on the display fails from its own thread while the main one is still inside SDL: the
// line, then the end at once, with no exit handler run under the main thread's feet. From the
// main thread the exit is the ordinary one.
TEST_F(CSDLTest, AnErrorFromAnotherThreadEndsTheProcessAtOnce)
{
    struct Case {
        const char* thread;
        bool fromMain;
        const char* after; // what the exit handlers print after the line
    };
    const Case cases[] = {
        {"the main thread", true, "exit handlers ran\n"},
        {"a watch's thread", false, ""},
    };
    fake.error = "Lost the connection";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        EXPECT_EQ(RunInChild([&c] {
                      std::atexit([] {
                          std::printf("exit handlers ran\n");
                          std::fflush(stdout);
                      });
                      if (c.fromMain) {
                          sdl.Error("CSDL::WaitEvent");
                      }
                      std::thread watch([] { sdl.Error("CSDL::WaitEvent"); });
                      std::this_thread::sleep_for(std::chrono::seconds(5));
                      watch.join();
                  }),
                  Exit(1, std::string("Error in CSDL::WaitEvent : Lost the connection\n") +
                              c.after));
    }
}

// Waits, for at most five seconds, until `done` gives true.
bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Until the program first looks at the event queue nobody would take SDL's quit event, so SIGINT
// and SIGTERM end the process at once, with status 0; from then on they are SDL's quit event. A
// signal the parent ignored stays ignored. The signals go to the process, as kill sends them.
TEST_F(CSDLTest, QuitSignalsEndTheStartAtOnceAndAreSdlsQuitEventOnceEventsAreTaken)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EQ(RunInChild([signal] {
                      sdl.Init(SDL_INIT_VIDEO);
                      kill(getpid(), signal);
                      Eventually([] { return false; });
                  }),
                  Exit(0, ""))
            << "the start went on after the signal";

        for (bool wait : {true, false}) {
            SCOPED_TRACE(wait ? "after WaitEvent" : "after PollEvent");
            const Ending later = RunInChild([signal, wait] {
                sdl.Init(SDL_INIT_VIDEO);
                SDL_Event event;
                fake.intResult = 1; // an event is there
                wait ? sdl.WaitEvent(&event) : void(sdl.PollEvent(&event));
                kill(getpid(), signal);
                Eventually([] { return quitEventsPushed > 0; });
                std::printf("%d quit event(s)\n", quitEventsPushed.load());
            });
            EXPECT_EQ(later, Exit(0, "1 quit event(s)\nreturned\n"));
        }

        // An ignored signal is dropped when it is sent, so once kill returns it is gone. Blocked,
        // it would wait for whoever takes it.
        const Ending ignored = RunInChild([signal] {
            std::signal(signal, SIG_IGN);
            sdl.Init(SDL_INIT_VIDEO);
            sigset_t blocked;
            sigprocmask(SIG_BLOCK, nullptr, &blocked);
            if (sigismember(&blocked, signal) != 0) {
                std::printf("blocked\n");
            }
            kill(getpid(), signal);
            SDL_Event event;
            fake.intResult = 1;
            sdl.WaitEvent(&event);
            kill(getpid(), signal);
        });
        EXPECT_EQ(ignored, kReturned);
    }
}

// Once a signal has asked for the close, the process ends with status 0 within half a second,
// however long the close waits (on a frozen display server, for as long as it stays so): here
// the close never comes back, whether the signal came while events were taken or while the
// program was already closing. Not while the error line is written: status 1 stands.
TEST_F(CSDLTest, AQuitSignalEndsTheProgramWhateverTheCloseWaitsOn)
{
    const auto hang = [] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::printf("the close came back\n");
    };
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "while closing" : "while taking events");
        EXPECT_EQ(RunInChild([closing, &hang] {
                      sdl.Init(SDL_INIT_VIDEO);
                      SDL_Event event;
                      fake.intResult = 1;
                      sdl.WaitEvent(&event);
                      if (closing) {
                          sdl.Quit();
                      }
                      kill(getpid(), SIGTERM);
                      hang();
                  }),
                  Exit(0, ""));
    }
    EXPECT_EQ(RunInChild([] {
                  sdl.Init(SDL_INIT_VIDEO);
                  SDL_Event event;
                  fake.intResult = 1;
                  sdl.WaitEvent(&event);
                  kill(getpid(), SIGTERM);
                  fake.nullHandles = true;
                  sdl.CreateTexture(nullptr, 0, 0, 1, 1);
              }),
              Exit(1, "Error in CSDL::CreateTexture : fake failure\n"));
}

} // namespace
