// The real program without a display, and on an X server of the test's own with no window
// manager, for what no desktop of the table shows: its screen saver set to come on at once, no
// OpenGL, a root window held by a client that never maps anything, a client without the cookie,
// an X error.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "x11/X11.h"
#include "x_server.h"
#include "x_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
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
};

// For gtest's messages: the SDL's name, not its bytes.
void PrintTo(const Sdl& sdl, std::ostream* out)
{
    *out << sdl.name;
}

std::vector<Sdl> Sdls()
{
#ifdef SYSTEM_SDL2_ON_SDL3
    std::vector<Sdl> sdls = {{"SystemSDL2OnSDL3", "", "SDL: No available video device", true}};
#else
    std::vector<Sdl> sdls = {{"SDL2", "", "SDL fell back to its offscreen video driver", false}};
#endif
#ifdef SDL3_LIBS
    sdls.push_back({"SDL2OnSDL3", SDL3_LIBS, "SDL: No available video device", true});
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
