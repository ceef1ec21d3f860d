// Unit tests of the program's X11 policy (sdl/x11/) on an Xvfb of each test's own, with no window
// manager and without the program: the brackets that keep X errors from Xlib's handler while SDL
// makes the window and its renderer and while it tears them down, and the check of the cookie
// file. Each calls x11:: directly, with Xlib and SDL in the test's own process.
//
// Run: each test is a CTest test of its own (label e2e), best as test.sh runs them, with a folder
// of the caller's own as the Xvfbs' /tmp (test.sh's is build/private/tmp):
// `scripts/private-tmp.sh DIR ctest --test-dir build -R '^XErrors|^XAuthorityFile'`.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "x11/X11.h"
#include "x_server.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
// own lines for the first two are checked on a real server in e2e_own_server_test.cpp.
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
