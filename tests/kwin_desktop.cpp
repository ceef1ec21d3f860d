#include "kwin_desktop.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// kwin_wayland carries file capabilities (KWin 5 raises its resource limits with them, KWin 6 its
// scheduling), and a container that cannot grant them refuses to start it at all; a copy has
// none. The wrapper starts kwin_wayland by that name, through PATH, so the copy in the session's
// folder goes first. The wrapper takes the first free X11 display for Xwayland and writes its
// cookie in the session's folder; kwin's messages, the scripts' lines among them, go to its log.
bool PrepareKWin(const std::string& folder, const std::string& display,
                 std::vector<std::string>& words, std::vector<std::string>& environment,
                 std::string& error)
{
    std::error_code failed;
    const std::string own = folder + "/kwin";
    fs::create_directory(own, failed);
    if (!failed) {
        fs::copy_file(KWIN_WAYLAND, own + "/kwin_wayland", failed);
    }
    if (failed) {
        error =
            "cannot copy " + std::string(KWIN_WAYLAND) + " into " + own + ": " + failed.message();
        return false;
    }
    const char* path = std::getenv("PATH");
    environment.push_back("PATH=" + own + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    words.insert(words.end(), {"--xwayland", "--x11-display", display});
    return true;
}

// The wrapper's Wayland socket, in the session's own runtime folder.
const char* const kSocket = "wayland-0";

// A script's lines for each window: its pid, kwin's class for it, whether it is active, whether
// the place that follows is its content's (clientGeometry, KWin 6) or its buffer's (KWin 5:
// the content for a Wayland window, the whole frame for an X11 one), that place, its title.
const char* const kListWindows = R"(
var windows = workspace.windowList !== undefined ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i];
    var client = w.clientGeometry !== undefined;
    var place = client ? w.clientGeometry : w.bufferGeometry;
    report([w.pid, String(w).replace(/^KWin::/, "").replace(/\(.*$/, ""), w.active ? 1 : 0,
            client ? 1 : 0, Math.round(place.x), Math.round(place.y), Math.round(place.width),
            Math.round(place.height), w.caption].join(" "));
}
)";

// "int32 7" in dbus-send's reply: the number; -1 when there is none.
int Int32In(const std::string& reply)
{
    const std::size_t at = reply.find("int32 ");
    return at == std::string::npos ? -1 : std::atoi(reply.c_str() + at + 6);
}

} // namespace

KWinDesktop::KWinDesktop(const Row& row)
    : NestedDesktop(row, {"kwin",
                          {KWIN_WAYLAND_WRAPPER},
                          kSocket,
                          /*xwayland=*/true,
                          /*bus=*/true,
                          PrepareKWin})
{
}

std::string KWinDesktop::Call(const std::vector<std::string>& words)
{
    std::vector<std::string> call = {DBUS_SEND, "--bus=unix:path=" + Folder() + "/bus",
                                     "--print-reply", "--dest=org.kde.KWin"};
    call.insert(call.end(), words.begin(), words.end());
    return Capture(call, "", /*quiet=*/true);
}

std::vector<std::string> KWinDesktop::RunScript(const std::string& body, std::string& error)
{
    const std::string tag = "veltrano-" + std::to_string(++scripts_);
    const std::string path = Folder() + "/" + tag + ".js";
    std::ofstream(path) << "function report(line) { print(\"" << tag << " \" + line); }\n"
                        << body << "report(\"end\");\n";
    const int id = Int32In(Call(
        {"/Scripting", "org.kde.kwin.Scripting.loadScript", "string:" + path, "string:" + tag}));
    std::vector<std::string> lines;
    if (id < 0) {
        error = "kwin's scripting interface loaded no script";
        return lines;
    }
    // A loaded script is an object of its own: /Scripting/ScriptN in KWin 6, /N in KWin 5.
    const std::vector<std::string> places = {runPath_, "/Scripting/Script", "/"};
    for (const std::string& where : places) {
        if (!where.empty() &&
            !Call({where + std::to_string(id), "org.kde.kwin.Script.run"}).empty()) {
            runPath_ = where;
            break;
        }
    }
    // The script runs in kwin's own time: its last line says that it is done.
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && SecondsSince(start) < 5 * timeoutScale()) {
        std::ifstream log(Folder() + "/kwin.log");
        log.seekg(logRead_);
        for (std::string line; !ended && std::getline(log, line);) {
            if (log.eof()) {
                break; // a line that kwin is still writing
            }
            logRead_ = log.tellg();
            const std::size_t at = line.find(tag + " ");
            if (at == std::string::npos) {
                continue;
            }
            const std::string text = line.substr(at + tag.size() + 1);
            ended = text == "end";
            if (!ended) {
                lines.push_back(text);
            }
        }
        if (!ended) {
            Pause(20);
        }
    }
    Call({"/Scripting", "org.kde.kwin.Scripting.unloadScript", "string:" + tag});
    fs::remove(path);
    if (!ended) {
        error = "kwin ran no script " + tag + " in 5 s";
    }
    return lines;
}

std::vector<Shown> KWinDesktop::Windows(std::string& error)
{
    std::vector<Shown> windows;
    for (const std::string& line : RunScript(kListWindows, error)) {
        std::istringstream words(line);
        Shown window;
        std::string kind;
        int active = 0, client = 0;
        words >> window.pid >> kind >> active >> client >> window.x >> window.y >> window.width >>
            window.height;
        std::getline(words >> std::ws, window.title);
        window.found = true;
        window.focused = active != 0;
        // KWin 5 calls its X11 windows XwaylandWindow, KWin 6 X11Window.
        window.x11 =
            kind.find("X11") != std::string::npos || kind.find("Xwayland") != std::string::npos;
        if (client == 0 && window.x11) {
            window.width = window.height = 0; // the frame's, not the content's
        }
        windows.push_back(window);
    }
    return windows;
}

Shown KWinDesktop::Lookup(pid_t pid, std::string& error)
{
    for (const Shown& window : Windows(error)) {
        if (window.pid == pid) {
            return window;
        }
    }
    return {};
}

bool KWinDesktop::Place(Shown& window)
{
    if (window.width == 0) {
        // KWin 5 tells an X11 window's frame alone: its content is the X window, as Xwayland's
        // root, which is kwin's space, has it.
        XSession* xwayland = Xwayland();
        const ::Window x11 = xwayland != nullptr ? xwayland->FindWindowOf(window.pid, 0) : 0;
        XWindowAttributes attributes;
        ::Window child = 0;
        if (x11 == 0 || XGetWindowAttributes(xwayland->display(), x11, &attributes) == 0 ||
            !XTranslateCoordinates(xwayland->display(), x11, attributes.root, 0, 0, &window.x,
                                   &window.y, &child)) {
            return false;
        }
        window.width = attributes.width;
        window.height = attributes.height;
    }
    // kwin's output is its window on the Xvfb.
    Display* dpy = Screen().display();
    const ::Window output = CompositorWindow();
    int x = 0, y = 0;
    ::Window child = 0;
    if (output == 0 ||
        !XTranslateCoordinates(dpy, output, DefaultRootWindow(dpy), 0, 0, &x, &y, &child)) {
        return false;
    }
    window.x += x;
    window.y += y;
    return true;
}

Shown KWinDesktop::WaitForWindow(pid_t pid, const std::string& name, std::string& report)
{
    Shown window;
    bool listed = false;
    std::string error;
    report = ::WaitForPicture(
        [&](Image& image) {
            if (HasEnded(pid)) {
                return false;
            }
            // SDL may replace its first window as it makes the renderer: for a moment kwin lists
            // none of the program's.
            error.clear();
            window = Lookup(pid, error);
            listed = listed || window.found;
            image = window.found && Place(window)
                        ? Screen().GrabScreen(window.x, window.y, window.width, window.height)
                        : Image{};
            return true;
        },
        name, 25 * timeoutScale());
    if (report == kWindowGone) {
        report = "the program ended before its window showed the picture";
    } else if (!report.empty() && !listed) {
        report = "kwin listed no window of the program" + (error.empty() ? "" : ": " + error);
    }
    if (!report.empty()) {
        return {};
    }
    shownPid_ = pid;
    return window;
}

void KWinDesktop::Close()
{
    // Alt+F4 closes the active window: a user waits until the program's has the keyboard.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    while (!Lookup(shownPid_, error).focused && error.empty() &&
           SecondsSince(start) < 5 * timeoutScale()) {
        Pause(50);
    }
    NestedDesktop::Close();
}
