#include "x_session.h"

#include "x_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

// A window may vanish or unmap between two requests; that is an answer, not a reason to abort.
int IgnoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The pixels of `shot` as a person sees them, each read through `colormap` (the server's own
// values, of which the high byte of each component), or an empty image when there is none. Not
// the bits themselves: at depth 16 a pixel holds 5, 6 and 5 bits, and a DirectColor colormap may
// show pixel 0 as another colour than black.
Image ImageOf(Display* display, const Visual* visual, Colormap colormap, XImage* shot, int width,
              int height)
{
    Image image;
    if (shot == nullptr) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels.reserve(std::size_t(width) * std::size_t(height));
    // 8 bits a component, as the colormap would read them too: the bits themselves, and fast
    // enough for a whole screen of a desktop's colours.
    if (visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
        visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                image.pixels.push_back(unsigned(XGetPixel(shot, x, y)) & 0xFFFFFF);
            }
        }
        XDestroyImage(shot);
        return image;
    }
    std::map<unsigned long, unsigned> seen; // pixel value to 0xRRGGBB
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seen.emplace(XGetPixel(shot, x, y), 0);
        }
    }
    std::vector<XColor> colours;
    colours.reserve(seen.size());
    for (const auto& [pixel, rgb] : seen) {
        colours.push_back(XColor{pixel, 0, 0, 0, 0, 0});
    }
    XQueryColors(display, colormap, colours.data(), int(colours.size()));
    for (const XColor& colour : colours) {
        seen[colour.pixel] = unsigned(colour.red >> 8) << 16 | unsigned(colour.green >> 8) << 8 |
                             unsigned(colour.blue >> 8);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(seen[XGetPixel(shot, x, y)]);
        }
    }
    XDestroyImage(shot);
    return image;
}

} // namespace

XSession::XSession(const char* name, double timeoutScale)
    : dpy_(XOpenDisplay(name)), timeoutScale_(timeoutScale)
{
    XSetErrorHandler(IgnoreXErrors);
}

XSession::~XSession()
{
    if (dpy_ != nullptr) {
        XCloseDisplay(dpy_);
    }
}

unsigned long XSession::Intern(const char* name)
{
    return XInternAtom(dpy_, name, False);
}

template <typename Item>
std::vector<Item> XSession::Property(Window window, const char* name, unsigned long type,
                                     long maxItems)
{
    ::Atom actualType;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy_, window, Intern(name), 0, maxItems, False, type, &actualType, &format,
                       &count, &after, &data);
    const auto* items = reinterpret_cast<const Item*>(data);
    std::vector<Item> result(items, items + (data != nullptr ? count : 0));
    XFree(data);
    return result;
}

// openbox announces itself before it manages anything (on a new machine it first builds its font
// cache), and a window mapped in between may never be managed: so each probe gets 2 s, then a
// new one is mapped.
bool XSession::HasWindowManager(double timeoutSeconds)
{
    const auto start = Clock::now();
    do {
        const Window probe =
            XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 16, 16, 0, 0, 0);
        XMapWindow(dpy_, probe);
        XSync(dpy_, False);
        const auto mapped = Clock::now();
        bool managed = false;
        while (!managed && SecondsSince(mapped) < 2) {
            const std::vector<long> clients =
                Property<long>(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST", XA_WINDOW, 1024);
            managed = std::find(clients.begin(), clients.end(), long(probe)) != clients.end();
            if (!managed) {
                Pause(10);
            }
        }
        XDestroyWindow(dpy_, probe);
        XSync(dpy_, False);
        if (managed) {
            return true;
        }
    } while (SecondsSince(start) < timeoutSeconds);
    return false;
}

Window XSession::FindWindowOf(pid_t pid, double timeoutSeconds)
{
    const auto start = Clock::now();
    const Window root = DefaultRootWindow(dpy_);
    do {
        // Managed windows are listed by the window manager; without one, they sit on the root.
        std::vector<long> candidates = Property<long>(root, "_NET_CLIENT_LIST", XA_WINDOW, 1024);
        Window rootAgain, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy_, root, &rootAgain, &parent, &children, &count) != 0) {
            candidates.insert(candidates.end(), children, children + count);
            XFree(children);
        }
        for (long window : candidates) {
            const std::vector<long> owner =
                Property<long>(Window(window), "_NET_WM_PID", XA_CARDINAL, 1);
            if (owner.size() == 1 && owner[0] == pid && IsShown(Window(window))) {
                return Window(window);
            }
        }
        // A program that has ended shows no window; say so now rather than at the deadline.
        if (HasEnded(pid)) {
            return 0;
        }
        Pause(2);
    } while (SecondsSince(start) < timeoutSeconds * timeoutScale_);
    return 0;
}

std::string XSession::Title(Window window)
{
    const std::vector<char> title =
        Property<char>(window, "_NET_WM_NAME", Intern("UTF8_STRING"), 256);
    return std::string(title.begin(), title.end());
}

bool XSession::IsShown(Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool XSession::WaitUntilShown(Window window, bool shown, double timeoutSeconds)
{
    const auto start = Clock::now();
    while (IsShown(window) != shown) {
        if (SecondsSince(start) > timeoutSeconds * timeoutScale_) {
            return false;
        }
        Pause(5);
    }
    return true;
}

Image XSession::Grab(Window window)
{
    // What the screen shows where the window is, as `xwd -root` reads it: under a compositing
    // window manager, the window's own contents are not yet what a user sees.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy_, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return {};
    }
    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child) == 0) {
        return {};
    }
    // The colormap that shows the window: its own where it has the screen's depth (a window
    // manager installs the focused window's), else the screen's, into which the server composes
    // a window of another depth.
    if (attributes.depth == DefaultDepth(dpy_, DefaultScreen(dpy_))) {
        return GrabScreen(x, y, attributes.width, attributes.height, attributes.visual,
                          attributes.colormap);
    }
    return GrabScreen(x, y, attributes.width, attributes.height);
}

Image XSession::GrabScreen(int x, int y, int width, int height, const Visual* visual,
                           Colormap colormap)
{
    const int screen = DefaultScreen(dpy_);
    return ImageOf(dpy_, visual != nullptr ? visual : DefaultVisual(dpy_, screen),
                   visual != nullptr ? colormap : DefaultColormap(dpy_, screen),
                   XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(width), unsigned(height),
                             AllPlanes, ZPixmap),
                   width, height);
}

Image XSession::GrabTitleBar(Window window)
{
    // left, right, top, bottom
    const std::vector<long> extents = Property<long>(window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child = 0;
    if (extents.size() != 4 || extents[2] <= 0 ||
        XGetWindowAttributes(dpy_, window, &attributes) == 0 ||
        XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child) == 0) {
        return {};
    }
    return GrabScreen(x - int(extents[0]), y - int(extents[2]),
                      attributes.width + int(extents[0] + extents[1]), int(extents[2]));
}

Window XSession::WaitForPictureOf(pid_t pid, const std::string& name, std::string& report)
{
    for (;;) {
        const Window window = FindWindowOf(pid, 15);
        if (window == 0) {
            report = "no window appeared";
            return 0;
        }
        report = WaitForPicture(window, name);
        if (report != kWindowGone) {
            return report.empty() ? window : 0;
        }
    }
}

unsigned XSession::ScreenPixel(Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &rootX, &rootY, &child);
    XImage* shot = XGetImage(dpy_, DefaultRootWindow(dpy_), rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return 0;
    }
    const unsigned pixel = unsigned(XGetPixel(shot, 0, 0)) & 0xFFFFFF;
    XDestroyImage(shot);
    return pixel;
}

std::string XSession::WaitForPicture(Window window, const std::string& name, double timeoutSeconds)
{
    return ::WaitForPicture(
        [this, window](Image& image) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(dpy_, window, &attributes) == 0) {
                return false;
            }
            image = Grab(window);
            return true;
        },
        name, timeoutSeconds * timeoutScale_);
}

void XSession::SendToRoot(Window window, const char* message, long l0, long l1)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(dpy_, False);
}

// Source indication 2: the request comes from a pager, so the window manager obeys it at once.
void XSession::Close(Window window)
{
    SendToRoot(window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

void XSession::Minimise(Window window)
{
    XIconifyWindow(dpy_, window, DefaultScreen(dpy_));
    XSync(dpy_, False);
}

void XSession::Restore(Window window)
{
    SendToRoot(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

void XSession::MoveMouseOver(Window window, int x, int y, bool sync)
{
    XWarpPointer(dpy_, None, window, 0, 0, 0, 0, x, y);
    if (sync) {
        XSync(dpy_, False);
    }
}

Window XSession::Cover(Window window, unsigned rgb)
{
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    // The default visual need not be TrueColor, so ask the colormap for the pixel value.
    XColor color{};
    color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    color.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &color);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = color.pixel;
    const Window cover =
        XCreateWindow(dpy_, DefaultRootWindow(dpy_), x - 20, y - 20, 500, 300, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy_, cover);
    XSync(dpy_, False);
    return cover;
}

void XSession::Uncover(Window cover)
{
    XDestroyWindow(dpy_, cover);
    XSync(dpy_, False);
}

void XSession::Blacken(Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy_, window, &attributes) == 0) {
        return;
    }
    // Pixel 0 is black in the window's visual, TrueColor or DirectColor; over any window inside
    // it too.
    const GC gc = XCreateGC(dpy_, window, 0, nullptr);
    XSetForeground(dpy_, gc, 0);
    XSetSubwindowMode(dpy_, gc, IncludeInferiors);
    XFillRectangle(dpy_, window, gc, 0, 0, unsigned(attributes.width), unsigned(attributes.height));
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
}

void XSession::Refocus(Window window)
{
    XSetInputFocus(dpy_, None, RevertToNone, CurrentTime);
    XSync(dpy_, False);
    XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
    XSync(dpy_, False);
}

std::string OpenOwnScreen(std::unique_ptr<XServer>& server, std::unique_ptr<XSession>& x,
                          double timeoutScale)
{
    server = std::make_unique<XServer>();
    if (server->name().empty()) {
        return "Xvfb did not start";
    }
    x = std::make_unique<XSession>(server->name().c_str(), timeoutScale);
    return x->display() == nullptr ? "could not open " + server->name() : "";
}
