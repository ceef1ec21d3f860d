/*
 * Starts a program with its output on a pipe, finds its window on an X display, checks and drives
 * that window, and measures how the program ends. Launch gives the pid, which XSession matches
 * against the window manager's client list; the window found that way is what the picture checks
 * and the requests to the window manager then work on. WaitForExit comes last: it reaps the
 * process and closes the pipe. The X methods share one connection and rely on an error handler
 * that ignores failed requests, so they read failure from return values. Waiting is done by
 * polling against a steady clock.
 */
#include "x_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A window may vanish or unmap between two requests; that is an answer, not a reason to abort.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Both are 0xRRGGBB, the form Grab's masked pixels are compared in.
const unsigned kWhite = 0xFFFFFF;
const unsigned kBlack = 0x000000;

void SaveScreenshot(const Image& image, const std::string& name)
{
    const std::string dir = E2E_ARTIFACTS_DIR;
    std::filesystem::create_directories(dir);
    const std::string ppm = dir + "/" + name + ".ppm";
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (unsigned p : image.pixels) {
        // Each conversion to char keeps the low 8 bits, so 0x123456 is written as the bytes 0x12,
        // 0x34, 0x56.
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
    // Closed before convert runs, or the end of the picture could still be in the stream's buffer.
    out.close();
    std::system(("convert '" + ppm + "' '" + dir + "/" + name + ".png' 2>/dev/null").c_str());
}

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// Every deadline is multiplied by VELTRANO_TIMEOUT_SCALE, for runs under a slow launcher.
double Scaled(double seconds)
{
    // The factor only lengthens: with 3, a deadline of 15 s becomes 45 s, while 0.5, or text that
    // atof reads as 0, leaves it at 15 s.
    const char* scale = std::getenv("VELTRANO_TIMEOUT_SCALE");
    return scale != nullptr ? seconds * std::max(1.0, std::atof(scale)) : seconds;
}

// The 31 pixels of the line, as (x, y).
const std::vector<std::pair<int, int>>& LinePixels()
{
    // y is x / 3 rounded to the nearest whole number: x = 4 gives 1.33, so 1, and x = 5 gives
    // 1.67, so 2. The expected picture is built from this table alone, so a change to the line
    // drawn needs a change here.
    static const std::vector<std::pair<int, int>> pixels = {
        {0, 0},   {1, 0},   {2, 1},   {3, 1},   {4, 1},   {5, 2},   {6, 2},   {7, 2},
        {8, 3},   {9, 3},   {10, 3},  {11, 4},  {12, 4},  {13, 4},  {14, 5},  {15, 5},
        {16, 5},  {17, 6},  {18, 6},  {19, 6},  {20, 7},  {21, 7},  {22, 7},  {23, 8},
        {24, 8},  {25, 8},  {26, 9},  {27, 9},  {28, 9},  {29, 10}, {30, 10},
    };
    return pixels;
}

} // namespace

// Runs the program in a child process with its standard output on a pipe and returns at once with
// the pid and the pipe's read end. The caller then owns both, and WaitForExit releases them.
// Standard error stays the caller's own. If no pipe can be made, nothing is started.
Program Launch(const std::string& program, const std::vector<std::string>& args, bool withDisplay)
{
    std::vector<std::string> words;
    // The launcher's words go in front of the program, which becomes an argument of the launcher.
    // They are split at white space with no regard to quotes, so a word cannot hold a space.
    if (const char* launcher = std::getenv("VELTRANO_LAUNCHER")) {
        std::istringstream split(launcher);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        // The pipe's write end becomes standard output; the two original descriptors are then
        // closed, so that the program does not inherit them.
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Done in the child, so the test's own environment keeps its display.
        if (!withDisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
        }
        // argv points into the strings of words, which must stay unchanged until execvp.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers copied from the test
        // process; WaitForExit then reports status 127, as a shell does for a command not found.
        _exit(127);
    }
    // While the parent held a write end, the pipe could never report its end.
    close(pipeFds[1]);
    // Lets WaitForExit's last read return even if some process still holds the write end.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    return {pid, pipeFds[0]};
}

// Polls until the process ends, kills it at the scaled deadline, then collects its output. It may
// be called once per Program, as it reaps the pid and closes the pipe.
Ending WaitForExit(Program& program, double timeoutSeconds)
{
    Ending ending;
    const auto start = Clock::now();
    int status = 0;
    rusage usage{};
    for (;;) {
        // wait4 rather than waitpid, because it also hands over the resource usage, from which the
        // peak memory is taken.
        const pid_t done = wait4(program.pid, &status, WNOHANG, &usage);
        if (done == program.pid) {
            ending.exited = WIFEXITED(status);
            // A process ended by a signal has no exit status, so it gets -1.
            ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (SecondsSince(start) > Scaled(timeoutSeconds)) {
            kill(program.pid, SIGKILL);
            // This wait may block, since SIGKILL cannot be caught; it leaves no zombie and still
            // fills in the usage.
            wait4(program.pid, &status, 0, &usage);
            break;
        }
        // The short sleep keeps the measured run time within a fraction of a millisecond or so of
        // the real end.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ending.seconds = SecondsSince(start);
    ending.peakRssKib = usage.ru_maxrss;
    char chunk[256];
    // What the program wrote stays in the pipe after its exit. The loop stops at the end of the
    // data or when a read would block.
    for (ssize_t n; (n = read(program.output, chunk, sizeof chunk)) > 0;) {
        ending.output.append(chunk, std::size_t(n));
    }
    close(program.output);
    program.pid = -1;
    return ending;
}

// CPU time of every thread of the process, in nanoseconds, from the scheduler's own count,
// which is finer than the 10 ms ticks of /proc/PID/stat.
static double CpuNanoseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            double onCpu = 0;
            // The first field of schedstat is the time spent on a CPU. A thread that ended after
            // being listed fails to open or read and adds nothing.
            if (entry->d_name[0] != '.' && schedstat >> onCpu) {
                total += onCpu;
            }
        }
        closedir(dir);
    }
    return total;
}

// Blocks for the given time and returns the share of one CPU used: 0.5 s of CPU time over 2 s
// gives 25. Threads are summed, so several busy ones can pass 100.
double CpuPercent(pid_t pid, double seconds)
{
    const double before = CpuNanoseconds(pid);
    const auto start = Clock::now();
    Pause(int(seconds * 1000));
    const double used = CpuNanoseconds(pid) - before;
    // Divided by the time really elapsed, as the sleep may last longer than asked.
    return 100.0 * used / 1e9 / SecondsSince(start);
}

XSession::XSession() : dpy_(XOpenDisplay(nullptr))
{
    // The handler holds for the whole process, not just this connection.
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
    // False creates a missing atom, so a name nobody has used yet still gives a valid one.
    return XInternAtom(dpy_, name, False);
}

// Item must fit the property's format: Xlib hands out 32-bit items as C longs, even where a long
// has 64 bits, and 8-bit ones as chars. maxItems counts 32-bit units, so Title's 256 allows 1024
// bytes. A missing property, one of another type or a failed request gives an empty vector.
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
        const Window probe = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 16, 16, 0, 0, 0);
        XMapWindow(dpy_, probe);
        // The server has the probe before its 2 s start to count.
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

// Returns the first window in the window manager's client list that names this pid in _NET_WM_PID
// and is viewable, or 0 at the deadline. It looks at least once, and finds nothing without a
// window manager that keeps the list.
Window XSession::FindWindowOf(pid_t pid, double timeoutSeconds)
{
    const auto start = Clock::now();
    do {
        for (long window : Property<long>(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST", XA_WINDOW,
                                          1024)) {
            const std::vector<long> owner = Property<long>(Window(window), "_NET_WM_PID",
                                                           XA_CARDINAL, 1);
            if (owner.size() == 1 && owner[0] == pid && IsShown(Window(window))) {
                return Window(window);
            }
        }
        Pause(2);
    } while (SecondsSince(start) < Scaled(timeoutSeconds));
    return 0;
}

std::string XSession::Title(Window window)
{
    const std::vector<char> title = Property<char>(window, "_NET_WM_NAME", Intern("UTF8_STRING"), 256);
    return std::string(title.begin(), title.end());
}

// A destroyed window counts as not shown, because asking for its attributes fails.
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
        if (SecondsSince(start) > Scaled(timeoutSeconds)) {
            return false;
        }
        Pause(5);
    }
    return true;
}

// Tells WaitForPictureOf to look for a new window; it is compared by its text, so no other report
// may read the same.
const std::string XSession::kWindowGone = "the window was destroyed";

Image XSession::Grab(Window window)
{
    Image image;
    XWindowAttributes attributes;
    // An unmapped window has no contents to fetch, so it gives the empty image, with no pixels.
    if (XGetWindowAttributes(dpy_, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return image;
    }
    XImage* shot = XGetImage(dpy_, window, 0, 0, unsigned(attributes.width),
                             unsigned(attributes.height), AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return image;
    }
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.reserve(std::size_t(image.width) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Row by row, so pixel (x, y) is at index x + y * width. The mask drops bits above the
            // 24 of the colour.
            image.pixels.push_back(unsigned(XGetPixel(shot, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(shot);
    return image;
}

// Looks for the window anew whenever the one found is destroyed before it shows the picture, as
// when SDL replaces a window to make its renderer. Each round has fresh deadlines. An empty report
// goes with a window, any other with 0.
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

// Reads from the root window, so it sees whatever lies on top at that point, such as a window made
// by Cover. A failed grab gives 0, the same value as black.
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
    const auto start = Clock::now();
    for (;;) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(dpy_, window, &attributes) == 0) {
            return kWindowGone;
        }
        const Image image = Grab(window);
        std::vector<std::string> wrong;
        std::size_t wrongCount = 0;
        if (image.width == 640 && image.height == 480) {
            std::vector<unsigned> expected(image.pixels.size(), kBlack);
            for (const auto& [x, y] : LinePixels()) {
                expected[std::size_t(x + y * 640)] = kWhite;
            }
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // Counts each wrong pixel but describes only the first 20. Index 1283 is named
                // (3,2): 1283 % 640 and 1283 / 640.
                if (image.pixels[i] != expected[i] && ++wrongCount <= 20) {
                    wrong.push_back("(" + std::to_string(i % 640) + "," + std::to_string(i / 640) +
                                    ") is " + Hex(image.pixels[i]) + ", want " + Hex(expected[i]));
                }
            }
            if (wrongCount == 0) {
                return "";
            }
        }
        if (SecondsSince(start) > Scaled(timeoutSeconds)) {
            if (image.pixels.empty()) {
                return "window not viewable, or not 640 x 480";
            }
            SaveScreenshot(image, name);
            std::string report = std::to_string(wrongCount) + " wrong pixels; screenshot in " +
                                 E2E_ARTIFACTS_DIR + "/" + name + ".png\n";
            for (const std::string& line : wrong) {
                report += "  " + line + "\n";
            }
            return report;
        }
        Pause(20);
    }
}

// Window managers listen on the root window with these two masks, so the message goes there and
// names its target in the window field. XSync only makes sure that the server has it, not that the
// manager has acted.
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
    // Also a request to the window manager; WaitUntilShown with false tells when it is done.
    XIconifyWindow(dpy_, window, DefaultScreen(dpy_));
    XSync(dpy_, False);
}

void XSession::Restore(Window window)
{
    // This message takes the source indication first and the time second, the reverse of
    // _NET_CLOSE_WINDOW.
    SendToRoot(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

void XSession::MoveMouseOver(Window window, int x, int y, bool sync)
{
    // With None as the source, the pointer moves wherever it was; x and y count from the window's
    // corner.
    XWarpPointer(dpy_, None, window, 0, 0, 0, 0, x, y);
    // Without the sync the request may wait in Xlib's buffer until a later call sends it.
    if (sync) {
        XSync(dpy_, False);
    }
}

// Puts a plain window over the top left part of the given one and returns it; it stays until the
// caller passes it to Uncover.
Window XSession::Cover(Window window, unsigned rgb)
{
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    // The default visual need not be TrueColor, so ask the colormap for the pixel value.
    XColor color{};
    // Widens 8 bits to X's 16 by repeating the byte: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
    color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    color.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &color);
    XSetWindowAttributes attributes{};
    // Keeps the window manager from framing, placing or listing the cover.
    attributes.override_redirect = True;
    attributes.background_pixel = color.pixel;
    // Starting 20 pixels up and left, it hides the window's first 480 columns and 280 rows, the
    // whole line among them.
    const Window cover = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x - 20, y - 20, 500, 300, 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy_, cover);
    XSync(dpy_, False);
    return cover;
}

void XSession::Uncover(Window cover)
{
    XDestroyWindow(dpy_, cover);
    XSync(dpy_, False);
}
