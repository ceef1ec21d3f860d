#include "X11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <string>

namespace {

int (*xlibErrorHandler)(Display*, XErrorEvent*) = nullptr;
bool windowsGoing = false;

int HandOnXError(Display* display, XErrorEvent* error)
{
    if (windowsGoing && error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return xlibErrorHandler != nullptr ? xlibErrorHandler(display, error) : 0;
}

XErrorEvent caughtError;
bool errorCaught = false;
// The window SDL had as the renderer's making began, and the first error about it: BadWindow
// there is about a window the server no longer has, which SDL may have replaced meanwhile.
Window windowBefore = None;
XErrorEvent formerWindowError;
bool formerWindowErred = false;
int (*handlerBefore)(Display*, XErrorEvent*) = nullptr;

// cppcheck-suppress [constParameter, constParameterCallback] ; its type is Xlib's XErrorHandler
int KeepXError(Display* /*display*/, XErrorEvent* error)
{
    if (windowBefore != None && error->error_code == BadWindow &&
        error->resourceid == windowBefore) {
        if (!formerWindowErred) {
            formerWindowError = *error;
            formerWindowErred = true;
        }
    } else if (!errorCaught) {
        caughtError = *error;
        errorCaught = true;
    }
    return 0;
}

// `window`'s X window and connection; None where it has none on X11.
Window XWindowOf(SDL_Window* window, Display** display = nullptr)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return None;
    }
    if (display != nullptr) {
        *display = info.info.x11.display;
    }
    return info.info.x11.window;
}

// The request's name as Xlib's own message gives it: "X_GLXCreateContext", or its numbers.
std::string RequestName(Display* display, const XErrorEvent& error)
{
    std::string key = std::to_string(error.request_code);
    if (error.request_code >= 128) { // an extension's: its name and minor number
        int count = 0;
        char** names = XListExtensions(display, &count);
        for (int i = 0; i < count; ++i) {
            int major = 0, event = 0, firstError = 0;
            if (XQueryExtension(display, names[i], &major, &event, &firstError) != 0 &&
                major == error.request_code) {
                key = std::string(names[i]) + "." + std::to_string(error.minor_code);
            }
        }
        if (names != nullptr) {
            XFreeExtensionList(names);
        }
    }
    char name[128] = "";
    XGetErrorDatabaseText(display, "XRequest", key.c_str(), key.c_str(), name, sizeof name);
    return name;
}

} // namespace

void x11::GuardTeardownErrors()
{
    xlibErrorHandler = XSetErrorHandler(HandOnXError);
}

void x11::DestroyingWindows()
{
    windowsGoing = true;
}

void x11::CatchErrors(SDL_Window* window)
{
    errorCaught = false;
    formerWindowErred = false;
    windowBefore = XWindowOf(window);
    handlerBefore = XSetErrorHandler(KeepXError);
}

bool x11::EndCatchingErrors(SDL_Window* window, bool goneWindows)
{
    Display* display = nullptr;
    const Window windowNow = XWindowOf(window, &display);
    if (display != nullptr) {
        XSync(display, False); // errors of requests still on their way
    }
    XSetErrorHandler(handlerBefore);
    // The former window's errors count only where the renderer is still to draw in it.
    if (!errorCaught && formerWindowErred && windowNow == windowBefore) {
        caughtError = formerWindowError;
        errorCaught = true;
    }
    windowBefore = None;
    formerWindowErred = false;
    if (!errorCaught || (goneWindows && caughtError.error_code == BadWindow)) {
        errorCaught = false;
        return true;
    }
    errorCaught = false;
    char text[256] = "";
    XGetErrorText(caughtError.display, caughtError.error_code, text, sizeof text);
    SDL_SetError("X error %s from %s", text, RequestName(caughtError.display, caughtError).c_str());
    return false;
}
