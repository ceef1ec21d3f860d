// End to end: the real program without a display, and on an X server of each test's own (Xvfb,
// no window manager), for what no desktop of the table shows: its screen saver set to come on at
// once, no OpenGL, each depth, a root window held by a client that never maps anything, a client
// without the cookie, a cookie file that never ends, too few file descriptors, a screen the server
// lacks, an X error, a server stopped before the program starts; and, beside it or alone, a
// compositor that is stuck or offers no seat (weston's headless backend). Each on each SDL
// (own_display.h).
//
// Run: each test on each SDL is a CTest test of its own (label e2e), best as test.sh runs them,
// with a folder of the caller's own as the servers' /tmp (test.sh's is build/private/tmp):
// `scripts/private-tmp.sh DIR ctest --test-dir build -R VeltranoOnItsOwnServer -j6`.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "own_display.h"
#include "x_server.h"
#include "x_session.h"

#include <SDL.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class VeltranoOnItsOwnServer : public testing::TestWithParam<Sdl> {
protected:
    void TearDown() override
    {
        if (program.pid > 0) {
            WaitForExit(program, 0); // kills what a failed test left running
        }
    }

    // The program on this SDL, through `launcher` words; `environment` and `beforeExec` as
    // Launch (program.h) takes them.
    Program Run(const std::vector<std::string>& environment,
                const std::vector<std::string>& launcher = {},
                const std::function<void()>& beforeExec = {})
    {
        return Launch(VELTRANO_EXE, {}, environment,
                      Launcher{launcher, {}, 1, GetParam().libraries}, nullptr, beforeExec);
    }

    Program Start(const XServer& server, std::vector<std::string> environment = {})
    {
        environment.push_back("DISPLAY=" + server.name());
        return Run(environment);
    }

    // What the no-display line says SDL did, in its brackets.
    static std::string Did() { return " (" + GetParam().did + ")"; }

    Program program;
};

// The one line says what was tried: the display the user named, or that none was named.
TEST_P(VeltranoOnItsOwnServer, WithoutADisplayInitFailsAtOnce)
{
    struct Case {
        std::vector<std::string> environment;
        std::string says;
    };
    const Case cases[] = {
        {{}, " (" + GetParam().did + "; set DISPLAY or WAYLAND_DISPLAY)"},
        {{"DISPLAY=:7777"}, ": could not reach DISPLAY=\":7777\"" + Did()},
        {{"WAYLAND_DISPLAY=/nonexistent/wayland-7"},
         ": could not reach WAYLAND_DISPLAY=\"/nonexistent/wayland-7\"" + Did()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.empty() ? "no display set" : c.environment.front());
        std::vector<std::string> environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        program = Run(environment);
        const Ending ending = WaitForExit(program, 10);
        EXPECT_EQ(ending, Exit(1, "Error in CSDL::Init : No display to show the window on" +
                                      c.says + "\n"));
        EXPECT_LT(ending.seconds, 5);
    }
}

// A picture may stand for hours; an unattended screen must still blank and lock.
TEST_P(VeltranoOnItsOwnServer, ScreenSaverStillComesOn)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    XSession x(server.name().c_str());
    ASSERT_NE(x.display(), nullptr);
    program = Start(server, {"SDL_VIDEO_ALLOW_SCREENSAVER"}); // the user's own choice would win
    std::string report;
    ASSERT_NE(x.WaitForPictureOf(program.pid, "ScreenSaverStillComesOn", report), 0u) << report;

    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XScreenSaverQueryExtension(x.display(), &eventBase, &errorBase));
    XSetScreenSaver(x.display(), 1, 0, DontPreferBlanking, AllowExposures);
    XResetScreenSaver(x.display()); // one idle second from now
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    int state = ScreenSaverOff;
    for (int i = 0; i < 100 && state != ScreenSaverOn; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XScreenSaverQueryInfo(x.display(), DefaultRootWindow(x.display()), info);
        state = info->state;
    }
    XFree(info);
    EXPECT_EQ(state, ScreenSaverOn) << "0 = off, 3 = disabled by a client";
    kill(program.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(program, 10), Exit(0, ""));
}

// Until the program waits for events, nobody would take SDL's quit event; a start that hangs
// must still end on these signals, with status 0 within a second.
TEST_P(VeltranoOnItsOwnServer, QuitSignalsEndAStartThatHangs)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        XServer server;
        ASSERT_NE(server.name(), "");
        // The fixture: a window manager that takes every map request and never maps anything.
        XSession x(server.name().c_str());
        ASSERT_NE(x.display(), nullptr);
        XSelectInput(x.display(), DefaultRootWindow(x.display()), SubstructureRedirectMask);
        XSync(x.display(), False);

        program = Start(server);
        bool asked = false;
        for (int i = 0; i < 1000 && !asked; ++i) {
            while (XPending(x.display()) > 0) {
                XEvent event;
                XNextEvent(x.display(), &event);
                asked = asked || event.type == MapRequest;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(asked) << "the program never asked to map its window";
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside the wait now

        kill(program.pid, signal);
        EXPECT_EQ(WaitForExit(program, 1), Exit(0, "")) << "within a second";
    }
}

// Without OpenGL there is no accelerated renderer: on SDL2, one line names the call that failed;
// SDL3 takes its software renderer by itself, and its picture stands. SDL_RENDER_DRIVER=software
// shows the picture on either.
TEST_P(VeltranoOnItsOwnServer, WithoutOpenGLFailsInOneLineOrRunsOnTheSoftwareRenderer)
{
    XServer server({"-extension", "GLX"});
    ASSERT_NE(server.name(), "");
    XSession x(server.name().c_str());
    ASSERT_NE(x.display(), nullptr);
    std::vector<std::vector<std::string>> pictures = {{"SDL_RENDER_DRIVER=software"}};
    if (GetParam().softwareWithoutOpenGL) {
        pictures.push_back({});
    } else {
        program = Start(server);
        EXPECT_EQ(
            WaitForExit(program, 10),
            Exit(1, "Error in CSDL::CreateRenderer : Couldn't find matching render driver\n"));
    }
    for (const std::vector<std::string>& environment : pictures) {
        SCOPED_TRACE(environment.empty() ? "no renderer named" : environment.front());
        program = Start(server, environment);
        std::string report;
        EXPECT_NE(x.WaitForPictureOf(program.pid, "WithoutOpenGL-" + GetParam().name, report), 0u)
            << report;
        kill(program.pid, SIGTERM);
        EXPECT_EQ(WaitForExit(program, 10), Exit(0, ""));
    }
}

// At each depth an X server runs at, the window is in a visual that shows its colours as they
// are, read as a person sees them (the screen's pixels through the window's colormap: at depth
// 16, SDL's DirectColor colormap showed black as #080008), and window managers draw its frame
// (mutter 43 draws a DirectColor window's title bar black). A visual the user names still wins.
// At depth 8, which SDL cannot draw in, one line instead.
TEST_P(VeltranoOnItsOwnServer, EachDepthShowsTheExactPictureInATrueColorVisualOrNamesTheDepth)
{
    struct Case {
        int depth;
        std::string driver;        // SDL_VIDEODRIVER; "" for none
        bool userNamesDirectColor; // SDL_VIDEO_X11_WINDOW_VISUALID, one of the screen's
        int visualClass;           // the window's; unused where `line` is expected
        std::string line;          // after the display's name; "" where the picture stands
    };
    const std::string depth8 = "\": its screen has depth 8, and SDL needs 15 or more\n";
    const Case cases[] = {
        {8, "", false, 0, depth8},       {8, "x11", false, 0, depth8},
        {15, "", false, TrueColor, ""},  {16, "", false, TrueColor, ""},
        {24, "", false, TrueColor, ""},  {30, "", false, TrueColor, ""},
        {24, "", true, DirectColor, ""},
    };
    for (const Case& c : cases) {
        const std::string depth = std::to_string(c.depth);
        SCOPED_TRACE("depth " + depth + (c.driver.empty() ? "" : ", SDL_VIDEODRIVER=" + c.driver) +
                     (c.userNamesDirectColor ? ", DirectColor named" : ""));
        XServer server({"-screen", "0", "1280x1024x" + depth});
        ASSERT_NE(server.name(), "");
        XSession x(server.name().c_str());
        ASSERT_NE(x.display(), nullptr);
        Display* display = x.display();
        ASSERT_EQ(DefaultDepth(display, DefaultScreen(display)), c.depth);
        std::vector<std::string> environment = {
            c.driver.empty() ? "SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=" + c.driver, "WAYLAND_DISPLAY",
            "SDL_VIDEO_X11_WINDOW_VISUALID", "SDL_VIDEO_X11_NODIRECTCOLOR"};
        if (c.userNamesDirectColor) {
            XVisualInfo named;
            ASSERT_NE(
                XMatchVisualInfo(display, DefaultScreen(display), c.depth, DirectColor, &named), 0);
            environment.push_back("SDL_VIDEO_X11_WINDOW_VISUALID=" +
                                  std::to_string(named.visualid));
        }
        program = Start(server, environment);
        if (!c.line.empty()) {
            EXPECT_EQ(WaitForExit(program, 10),
                      Exit(1, "Error in CSDL::Init : Cannot show the window on DISPLAY=\"" +
                                  server.name() + c.line));
            continue;
        }
        std::string report;
        const Window window =
            x.WaitForPictureOf(program.pid, "Depth" + depth + "-" + GetParam().name, report);
        EXPECT_NE(window, 0u) << report;
        XWindowAttributes attributes{};
        EXPECT_TRUE(window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
                    attributes.visual->c_class == c.visualClass)
            << "visual class " << (attributes.visual ? attributes.visual->c_class : -1)
            << " (4 TrueColor, 5 DirectColor)";
        kill(program.pid, SIGTERM);
        EXPECT_EQ(WaitForExit(program, 10), Exit(0, ""));
    }
}

// Each server of the tests' own lets in only clients with its cookie; the program, refused,
// says so rather than that it could not reach the display.
TEST_P(VeltranoOnItsOwnServer, AClientWithoutTheCookieIsRefusedAndTheProgramSaysSo)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    const std::string cookie = std::getenv("XAUTHORITY");
    setenv("XAUTHORITY", "/dev/null", 1);
    Display* without = XOpenDisplay(server.name().c_str());
    setenv("XAUTHORITY", cookie.c_str(), 1);
    EXPECT_EQ(without, nullptr) << "let in without the cookie";
    if (without != nullptr) {
        XCloseDisplay(without);
    }
    Display* with = XOpenDisplay(server.name().c_str());
    EXPECT_NE(with, nullptr) << "refused with the cookie";
    if (with != nullptr) {
        XCloseDisplay(with);
    }

    program = Start(server, {"XAUTHORITY=/dev/null", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
    EXPECT_EQ(WaitForExit(program, 10),
              Exit(1, "Error in CSDL::Init : No display to show the window on: DISPLAY=\"" +
                          server.name() +
                          "\" refused the connection (not authorised; see XAUTHORITY)" + Did() +
                          "\n"));
}

// Xlib reads the cookie file as it connects, and never comes back from one that does not end;
// with too few file descriptors it cannot read the cookie at all, and the server refuses. Each
// gives its own line within seconds: never a hang, and never the line of another cause.
TEST_P(VeltranoOnItsOwnServer, ACookieFileThatNeverEndsOrTooFewFileDescriptorsGiveTheirOwnLine)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    // A named pipe in a folder of the test's own, in the build tree (the tests' folder).
    struct Folder {
        char path[32] = "veltrano-authority-XXXXXX";
        std::string pipe;
        ~Folder()
        {
            unlink(pipe.c_str());
            rmdir(path);
        }
    } folder;
    ASSERT_NE(mkdtemp(folder.path), nullptr);
    char* absolute = realpath(folder.path, nullptr);
    ASSERT_NE(absolute, nullptr);
    folder.pipe = std::string(absolute) + "/named-pipe";
    std::free(absolute);
    ASSERT_EQ(mkfifo(folder.pipe.c_str(), 0600), 0);
    const std::string& pipe = folder.pipe;

    struct Case {
        std::vector<std::string> launcher;
        std::string authority;
        std::string begins; // the line, up to a count that depends on the process
        std::string ends;
    };
    const std::string noDisplay = "No display to show the window on: ";
    const Case cases[] = {
        {{},
         pipe,
         "Cannot use the X authority file XAUTHORITY=\"" + pipe +
             "\": a named pipe, which Xlib would wait on for ever\n",
         ""},
        {{},
         "/dev/zero",
         "Cannot use the X authority file XAUTHORITY=\"/dev/zero\": a device, which Xlib would "
         "read for ever\n",
         ""},
        {{"prlimit", "--nofile=5:5"},
         std::getenv("XAUTHORITY"),
         noDisplay + "too few file descriptors free to reach DISPLAY=\"" + server.name() + "\" (",
         " free of ulimit -n 5)" + Did() + "\n"},
        {{"prlimit", "--nofile=4:4"},
         std::getenv("XAUTHORITY"),
         noDisplay + "too few file descriptors free to reach DISPLAY=\"" + server.name() + "\" (",
         " free of ulimit -n 4)" + Did() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launcher.empty() ? "XAUTHORITY=" + c.authority : c.launcher.back());
        program = Run({"DISPLAY=" + server.name(), "XAUTHORITY=" + c.authority, "SDL_VIDEODRIVER",
                       "WAYLAND_DISPLAY"},
                      c.launcher);
        const Ending ending = WaitForExit(program, 10);
        const std::string begins = "Error in CSDL::Init : " + c.begins;
        const std::string& output = ending.output;
        EXPECT_TRUE(ending.exited && ending.status == 1 && output.rfind(begins, 0) == 0 &&
                    output.size() >= begins.size() + c.ends.size() &&
                    output.compare(output.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << testing::PrintToString(ending);
    }
}

// An X error that SDL does not bracket itself, here GLX refusing the indirect context that
// LIBGL_ALWAYS_INDIRECT asks for (Xvfb takes none; Mesa that cannot load its driver, as under a
// tight address-space limit, asks for one too), would reach Xlib's handler, which ends the
// process with no line.
TEST_P(VeltranoOnItsOwnServer, AnXErrorWhileTheRendererIsMadeGivesTheCreateRendererLine)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    program = Start(server, {"LIBGL_ALWAYS_INDIRECT=1"});
    EXPECT_EQ(WaitForExit(program, 10),
              Exit(1, "Error in CSDL::CreateRenderer : X error BadValue (integer parameter out of "
                      "range for operation) from X_GLXCreateContext\n"));

    // Nor does a line that cannot be written change the status: SIGXFSZ would end the program.
    program = Run({"LIBGL_ALWAYS_INDIRECT=1", "DISPLAY=" + server.name()}, {},
                  OutputToAFileAtItsSizeLimit);
    EXPECT_EQ(WaitForExit(program, 10), Exit(1, ""));
}

INSTANTIATE_TEST_SUITE_P(OnEachSdl, VeltranoOnItsOwnServer, testing::ValuesIn(Sdls()),
                         [](const testing::TestParamInfo<Sdl>& info) { return info.param.name; });
// A real X server, stopped (as a suspended or frozen remote display is) before the program
// starts: the kernel takes the connection, and nobody answers. The server is continued after.
struct Stopped {
    explicit Stopped(pid_t pid) : pid(pid) { kill(pid, SIGSTOP); }
    ~Stopped() { kill(pid, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    pid_t pid;
};

TEST_P(VeltranoOnItsOwnServer, AStoppedXServerGivesTheLineAfterTheBound)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    const Stopped stopped(server.pid());
    const auto launched = std::chrono::steady_clock::now();
    program = Start(server, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ExpectAsleep(program);
    ExpectTheLine(WaitForExit(program, kBound + 2 * kLate), launched, Says::DidNotAnswer,
                  "DISPLAY=\"" + server.name() + "\"", GetParam().did);
}

// The bounded wait is part of the start: a quit signal still ends it with status 0 at once.
TEST_P(VeltranoOnItsOwnServer, QuitSignalsEndTheWaitForAStoppedXServer)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    const Stopped stopped(server.pid());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        program = Start(server, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        Pause(2000); // well inside the wait
        ASSERT_FALSE(HasEnded(program.pid)) << "ended before the signal";
        kill(program.pid, signal);
        EXPECT_EQ(WaitForExit(program, 1), Exit(0, "")) << "within a second";
    }
}

// A screen that the server lacks: Xlib fails the connection as it does a refusal; the line
// names the screen, not the cookie.
TEST_P(VeltranoOnItsOwnServer, AScreenTheServerLacksIsNamed)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    program = Run({"DISPLAY=" + server.name() + ".5", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(WaitForExit(program, 10),
              Exit(1, "Error in CSDL::Init : No display to show the window on: DISPLAY=\"" +
                          server.name() +
                          ".5\" names screen 5, which the X server does not have (it has "
                          "screen 0 only)" +
                          Did() + "\n"));
}

// Both displays given, the compositor stuck: SDL3 tries it first and would wait on it for ever,
// so the line names it; classic SDL2 never asks it, and the picture stands on the X server.
TEST_P(VeltranoOnItsOwnServer, AStuckCompositorBesideAWorkingXServer)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    OwnFolder folder;
    ASSERT_NE(folder.path, "");
    const StandIn compositor(Where::Wayland, Misbehaves::Silent, folder.path);
    ASSERT_TRUE(compositor.listening());
    const auto launched = std::chrono::steady_clock::now();
    program = Start(
        server, {"SDL_VIDEODRIVER", "XDG_RUNTIME_DIR=" + folder.path, compositor.environment()});
    if (GetParam().waylandFirst) {
        ExpectTheLine(WaitForExit(program, kBound + 2 * kLate), launched, Says::DidNotAnswer,
                      compositor.named(), GetParam().did);
        return;
    }
    XSession x(server.name().c_str());
    ASSERT_NE(x.display(), nullptr);
    std::string report;
    EXPECT_NE(x.WaitForPictureOf(program.pid, "AStuckCompositorBesideAWorkingXServer", report), 0u)
        << report;
    kill(program.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(program, 10), Exit(0, ""));
}

// weston's headless backend offers no seat (wl_seat): classic SDL2 before 2.30.0 crashes on that
// (SDL commit 467f1d52e4 mended it), so the program refuses it there in one line; later SDLs run
// without one, and the program lets them.
TEST_P(VeltranoOnItsOwnServer, ACompositorWithoutASeat)
{
    OwnFolder folder;
    ASSERT_NE(folder.path, "");
    ASSERT_EQ(chmod(folder.path.c_str(), 0700), 0) << "libwayland wants its runtime folder private";
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder.path;
    Program weston =
        Launch(WESTON,
               {"--backend=headless-backend.so", "--use-pixman", "--no-config", "--idle-time=0",
                "--socket=wayland-seatless", "--log=" + folder.path + "/weston.log"},
               {runtime, "WAYLAND_DISPLAY", "DISPLAY"});
    struct Ends {
        Program& weston;
        ~Ends() { EndWithWhatItStarted(weston, SIGTERM); }
    } ends{weston};
    const auto start = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(folder.path + "/wayland-seatless.lock") ||
           !std::filesystem::exists(folder.path + "/wayland-seatless")) {
        ASSERT_FALSE(HasEnded(weston.pid)) << LastLines(folder.path + "/weston.log");
        ASSERT_LT(SecondsSince(start), 15) << LastLines(folder.path + "/weston.log");
        Pause(50);
    }
    Pause(500); // the socket is made before weston's loop takes connections

    SDL_version version;
    SDL_GetVersion(&version);
    const bool needsSeat =
        !GetParam().waylandFirst &&
        SDL_VERSIONNUM(version.major, version.minor, version.patch) < SDL_VERSIONNUM(2, 30, 0);
    program = Run({runtime, "WAYLAND_DISPLAY=wayland-seatless", "DISPLAY", "SDL_VIDEODRIVER"});
    if (needsSeat) {
        EXPECT_EQ(WaitForExit(program, 10),
                  Exit(1, "Error in CSDL::Init : No display to show the window on: "
                          "WAYLAND_DISPLAY=\"wayland-seatless\" offers no seat (wl_seat), which "
                          "SDL before 2.30.0 needs\n"));
        return;
    }
    // Nothing reads a headless screen: the program must stand, and end as asked.
    Pause(3000);
    ASSERT_FALSE(HasEnded(program.pid)) << testing::PrintToString(WaitForExit(program, 0));
    kill(program.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(program, 10), Exit(0, ""));
}

} // namespace
