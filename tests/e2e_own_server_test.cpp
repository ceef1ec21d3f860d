// The real program without a display, and on an X server of the test's own with no window
// manager, for what no desktop of the table shows: its screen saver set to come on at once, no
// OpenGL, a root window held by a client that never maps anything, a client without the cookie,
// an X error.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "cpu.h"
#include "x11/X11.h"
#include "x_server.h"
#include "x_session.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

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
void PrintTo(const Sdl& sdl, std::ostream* out)
{
    *out << sdl.name;
}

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

} // namespace

namespace {

int recordedXErrors = 0;

int RecordXError(Display* /*display*/, XErrorEvent* /*error*/)
{
    ++recordedXErrors;
    return 0;
}

} // namespace

// SDL's teardown may see its wake-up message to the window fail, when the server took the
// window's destruction first. That error alone is dropped, and only once the window is going.
TEST(XErrorsOfTheTeardown, OnlyAWakeUpToAWindowThatIsGoneIsDropped)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(RecordXError); // in place of Xlib's own, which would end the process
    x11::GuardTeardownErrors();
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XEvent wakeUp{};
    wakeUp.xclient.type = ClientMessage;
    wakeUp.xclient.window = gone;
    wakeUp.xclient.format = 8;
    const auto sendWakeUp = [&] {
        XSendEvent(display, gone, False, NoEventMask, &wakeUp);
        XSync(display, False);
    };

    sendWakeUp();
    EXPECT_EQ(recordedXErrors, 1) << "while the window stands, the error goes on";
    x11::DestroyingWindows();
    sendWakeUp();
    EXPECT_EQ(recordedXErrors, 1) << "the wake-up to a window that is gone is dropped";
    XMapWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(recordedXErrors, 2) << "any other error still goes on";
    XCloseDisplay(display);
}

// While SDL makes the window, X errors are kept rather than left to Xlib's handler, which would
// end the process with status 1 and no line: one about a window that is gone is dropped (SDL3
// under kwin_x11 asks about one of its own), any other fails the call with its name.
TEST(XErrorsWhileTheWindowIsMade, AGoneWindowIsDroppedAndAnyOtherErrorNamed)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);

    x11::CatchErrors();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, gone, &attributes);
    EXPECT_TRUE(x11::EndCatchingErrors(nullptr, /*goneWindows=*/true));

    x11::CatchErrors();
    XGetWindowAttributes(display, gone, &attributes);
    EXPECT_FALSE(x11::EndCatchingErrors(nullptr)) << "the renderer's bracket drops nothing";
    EXPECT_STREQ(SDL_GetError(),
                 "X error BadWindow (invalid Window parameter) from X_GetWindowAttributes");

    x11::CatchErrors();
    XCreatePixmap(display, DefaultRootWindow(display), 1, 1, 7); // no screen has depth 7
    XSync(display, False);
    EXPECT_FALSE(x11::EndCatchingErrors(nullptr, /*goneWindows=*/true));
    EXPECT_STREQ(
        SDL_GetError(),
        "X error BadValue (integer parameter out of range for operation) from X_CreatePixmap");
    XCloseDisplay(display);
}

// SDL makes the renderer's window anew, one that takes OpenGL, destroying the old one. Where the
// old one was gone already (as under kwin_x11), SDL's requests about it fail with BadWindow: they
// are dropped once the window is replaced, and fail the call while the renderer would still draw
// in it, or where the window SDL had is not known.
TEST(XErrorsWhileTheRendererIsMade, OnlyTheReplacedGoneWindowsAreDropped)
{
    XServer server;
    ASSERT_NE(server.name(), "");
    Display* other = XOpenDisplay(server.name().c_str());
    ASSERT_NE(other, nullptr);
    const char* display = std::getenv("DISPLAY");
    const std::string keptDisplay = display != nullptr ? display : "";
    setenv("DISPLAY", server.name().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl"); // the renderer that replaces the window
    XSetErrorHandler(RecordXError); // SDL's teardown of a gone window errs too, past the bracket
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Case {
        const char* what;
        bool windowKnown; // CatchErrors is told the renderer's window
        bool renderer;    // SDL makes a renderer, replacing the window; else it asks about it
        bool passes;
    };
    const Case cases[] = {
        {"replaced", true, true, true},
        {"replaced, window not told", false, true, false},
        {"still the renderer's", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Window* window = SDL_CreateWindow("gone", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
        const Window gone = info.info.x11.window;
        XDestroyWindow(other, gone); // as another client may
        XSync(other, False);

        x11::CatchErrors(c.windowKnown ? window : nullptr);
        SDL_Renderer* renderer = nullptr;
        if (c.renderer) {
            renderer = SDL_CreateRenderer(window, -1, 0);
            ASSERT_NE(renderer, nullptr) << SDL_GetError();
            ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
            EXPECT_NE(info.info.x11.window, gone) << "SDL kept the window";
        } else {
            XWindowAttributes attributes;
            XGetWindowAttributes(info.info.x11.display, gone, &attributes);
        }
        EXPECT_EQ(x11::EndCatchingErrors(window), c.passes) << SDL_GetError();
        if (!c.passes) {
            const std::string error = SDL_GetError();
            EXPECT_EQ(error.rfind("X error BadWindow (invalid Window parameter) from X_", 0), 0U)
                << error;
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    keptDisplay.empty() && display == nullptr ? unsetenv("DISPLAY")
                                              : setenv("DISPLAY", keptDisplay.c_str(), 1);
    XCloseDisplay(other);
}

// Xlib would wait for ever on a cookie file that never ends; every other kind of file, or none,
// is Xlib's to read as before (/dev/null is a common way to say "no cookies"). The program's
// own lines for the first two are checked above, on a real server.
TEST(XAuthorityFile, OnlyOneThatNeverEndsIsRefused)
{
    char folder[] = "veltrano-authority-XXXXXX"; // in the build tree, the tests' folder
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string pipe = std::string(folder) + "/.Xauthority";
    const std::string file = std::string(folder) + "/cookie";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::fclose(std::fopen(file.c_str(), "w"));
    struct Case {
        const char* display;
        std::optional<std::string> authority; // XAUTHORITY; unset: HOME's .Xauthority
        std::string error;                    // "" where Xlib may read it
    };
    const std::string cannot = "Cannot use the X authority file ";
    const Case cases[] = {
        {":5", pipe,
         cannot + "XAUTHORITY=\"" + pipe + "\": a named pipe, which Xlib would wait on for ever"},
        {":5", std::nullopt,
         cannot + "\"" + pipe + "\": a named pipe, which Xlib would wait on for ever"},
        {":5", "/dev/zero",
         cannot + "XAUTHORITY=\"/dev/zero\": a device, which Xlib would read for ever"},
        {":5", "/dev/null", ""},
        {":5", file, ""},
        {":5", folder, ""},
        {":5", file + ".missing", ""},
        {":5", "", ""},
        {nullptr, pipe, ""}, // no X display: Xlib reads nothing
        {"", pipe, ""},
    };
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    const std::string keptDisplay = display != nullptr ? display : "";
    const std::string keptAuthority = authority != nullptr ? authority : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                     " XAUTHORITY=" + c.authority.value_or("(unset)"));
        c.display != nullptr ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.authority ? setenv("XAUTHORITY", c.authority->c_str(), 1) : unsetenv("XAUTHORITY");
        setenv("HOME", folder, 1);
        SDL_SetError("%s", "");
        EXPECT_EQ(x11::AuthorityFileEnds(), c.error.empty());
        EXPECT_EQ(SDL_GetError(), c.error);
    }
    display != nullptr ? setenv("DISPLAY", keptDisplay.c_str(), 1) : unsetenv("DISPLAY");
    authority != nullptr ? setenv("XAUTHORITY", keptAuthority.c_str(), 1) : unsetenv("XAUTHORITY");
    setenv("HOME", home.c_str(), 1);
    unlink(pipe.c_str());
    unlink(file.c_str());
    rmdir(folder);
}

// Displays that take the connection and then do not answer, or not wholly, or break it: SDL
// would wait on them for ever, or crash. Each ends with one line and status 1, within the
// program's bound where the display says nothing.
namespace {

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
    StandIn(Where where, Misbehaves how, const std::string& folder) : how_(how)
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
        if (listener_ >= 0) {
            server_ = std::thread([this] { Serve(); });
        }
    }
    ~StandIn()
    {
        if (server_.joinable()) {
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
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool listening() const { return listener_ >= 0; }
    const std::string& environment() const { return environment_; } // "DISPLAY=..."
    const std::string& named() const { return named_; }             // as the line names it

private:
    // `name` for AF_UNIX: a path, or a name in the abstract namespace, which begins with a NUL.
    static int Listen(int family, const std::string& name, int port)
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
            if (name.size() >= sizeof un->sun_path) {
                close(fd);
                return -1;
            }
            std::memcpy(un->sun_path, name.data(), name.size());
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
    static std::string Answer()
    {
        const std::string reason(40, 'r');
        return std::string{0, 40, 11, 0, 0, 0, 10, 0} + reason;
    }

    void Serve()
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
                        first = Answer().substr(0, 24);
                    }
                    if (send(client, first.data(), first.size(), MSG_NOSIGNAL) < 0) {
                        // the program went: nothing to serve
                    }
                    clients.push_back(client);
                    sent.push_back(0);
                }
            }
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

// A folder of the test's own, in the build tree (the tests' folder), for sockets; removed with
// what is in it.
struct OwnFolder {
    OwnFolder()
    {
        char name[] = "veltrano-display-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            char* absolute = realpath(name, nullptr);
            path = absolute != nullptr ? absolute : "";
            std::free(absolute);
        }
    }
    ~OwnFolder()
    {
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    std::string path;
};

// One line and status 1, within the bound or at once, as `says` has it; the program was
// launched at `launched`.
void ExpectTheLine(const Ending& ending, std::chrono::steady_clock::time_point launched, Says says,
                   const std::string& named, const std::string& did)
{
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

// The wait for an answer takes no CPU: the program sleeps in a wait with a deadline.
void ExpectAsleep(const Program& program)
{
    Pause(1000); // past the start, into the wait
    EXPECT_LT(CpuPercent(program.pid, 3.0), 5.0) << "(nan: its CPU time could not be read)";
}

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
