// The real program on a Wayland compositor of the test's own that never configures a window, so
// that SDL_CreateWindow waits for it, as under KWin with no frame of its own to draw; the
// compositor goes while SDL waits. SDL's wait alone would spin for ever once it has gone.

#include <gtest/gtest.h>

#include "lost_display_line.h"
#include "program.h"

#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <unistd.h>

extern "C" {
// Made from wayland-protocols' descriptions by wayland-scanner (tests/CMakeLists.txt).
extern const wl_interface xdg_wm_base_interface;
extern const wl_interface zxdg_decoration_manager_v1_interface;
}

namespace {

namespace fs = std::filesystem;

const char* const kSocket = "wayland-unconfigured";

// The compositor: the globals that SDL needs to make a window, server-side frames offered as KWin
// offers them. It makes each object a client asks for and does nothing else with any request: no
// configure is ever sent. Once a toplevel's surface is committed, its client can only wait for
// the first configure, and the compositor ends, which hangs up every client's connection.
wl_display* compositor = nullptr;
bool toplevelMade = false;

int TakeRequest(const void* /*unused*/, void* target, uint32_t /*opcode*/,
                const wl_message* message, wl_argument* args);

wl_resource* Make(wl_client* client, const wl_interface* interface, int version, uint32_t id)
{
    wl_resource* made = wl_resource_create(client, interface, version, id);
    wl_resource_set_dispatcher(made, TakeRequest, nullptr, nullptr, nullptr);
    return made;
}

int TakeRequest(const void* /*unused*/, void* target, uint32_t /*opcode*/,
                const wl_message* message, wl_argument* args)
{
    auto* resource = static_cast<wl_resource*>(target);
    int argument = 0;
    for (const char* type = message->signature; *type != '\0'; ++type) {
        if (std::isdigit(static_cast<unsigned char>(*type)) != 0 || *type == '?') {
            continue; // a version, or the mark of an argument that may be null
        }
        if (*type == 'n') {
            Make(wl_resource_get_client(resource), message->types[argument],
                 wl_resource_get_version(resource), args[argument].n);
        } else if (*type == 'h') {
            close(args[argument].h);
        }
        ++argument;
    }
    const std::string request = message->name;
    if (request == "get_toplevel") {
        toplevelMade = true;
    } else if (request == "commit" && toplevelMade) {
        wl_display_terminate(compositor);
    } else if (request == "destroy" || request == "release") {
        wl_resource_destroy(resource);
    }
    return 0;
}

void Bind(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    const auto* interface = static_cast<const wl_interface*>(data);
    wl_resource* bound = Make(client, interface, static_cast<int>(version), id);
    if (interface == &wl_output_interface) {
        wl_output_send_geometry(bound, 0, 0, 270, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                                WL_OUTPUT_TRANSFORM_NORMAL);
        wl_output_send_mode(bound, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, 1024, 768,
                            60000);
        if (version >= 2) {
            wl_output_send_scale(bound, 1);
            wl_output_send_done(bound);
        }
    } else if (interface == &wl_seat_interface) {
        wl_seat_send_capabilities(bound, 0); // SDL 2.26 takes a seat for granted
    } else if (interface == &wl_shm_interface) {
        // Mesa's software EGL draws into shared memory.
        wl_shm_send_format(bound, WL_SHM_FORMAT_ARGB8888);
        wl_shm_send_format(bound, WL_SHM_FORMAT_XRGB8888);
    }
}

// In the forked child: serves on `runtimeDir`/kSocket, says "ready" once clients may connect,
// and exits with 0 once it has ended as above.
[[noreturn]] void RunCompositor(const std::string& runtimeDir)
{
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    compositor = wl_display_create();
    if (compositor == nullptr || wl_display_add_socket(compositor, kSocket) != 0) {
        _exit(2);
    }
    const struct {
        const wl_interface* interface;
        int version;
    } globals[] = {{&wl_compositor_interface, 4},
                   {&wl_shm_interface, 1},
                   {&wl_output_interface, 3},
                   {&wl_seat_interface, 5},
                   {&xdg_wm_base_interface, xdg_wm_base_interface.version},
                   {&zxdg_decoration_manager_v1_interface, 1}};
    for (const auto& global : globals) {
        const void* data = global.interface;
        if (wl_global_create(compositor, global.interface, global.version, const_cast<void*>(data),
                             Bind) == nullptr) {
            _exit(2);
        }
    }
    const char ready[] = "ready\n";
    if (write(STDOUT_FILENO, ready, sizeof ready - 1) != sizeof ready - 1) {
        _exit(2);
    }
    wl_display_run(compositor);
    _exit(0);
}

// The child's first line, or what it wrote of it within 30 s.
std::string FirstLine(const Program& program)
{
    std::string line;
    char c = 0;
    pollfd output = {program.output, POLLIN, 0};
    while (poll(&output, 1, 30000) == 1 && read(program.output, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

TEST(UnconfiguredWindow, CompositorLostWhileTheWindowIsMadeGivesTheLineAndStatusOne)
{
    std::string runtimeDir = (fs::temp_directory_path() / "veltrano-unconfigured-XXXXXX").string();
    ASSERT_NE(mkdtemp(runtimeDir.data()), nullptr);
    Program compositorProcess = Fork([&] { RunCompositor(runtimeDir); });
    ASSERT_EQ(FirstLine(compositorProcess), "ready");

    Program program =
        Launch(VELTRANO_EXE, {},
               {"XDG_RUNTIME_DIR=" + runtimeDir, std::string("WAYLAND_DISPLAY=") + kSocket,
                "SDL_VIDEODRIVER=wayland", "DISPLAY"});
    const Ending compositorEnding = WaitForExit(compositorProcess, 30);
    const Ending ending = WaitForExit(program, 10);
    std::error_code ignored;
    fs::remove_all(runtimeDir, ignored);

    EXPECT_EQ(compositorEnding, Exit(0, ""))
        << "the compositor ends once the program's window waits for its first configure";
    const std::string lost = std::string("Wayland compositor \"") + kSocket + "\"";
    EXPECT_TRUE(ending.exited && ending.status == 1 && IsLostDisplayLine(ending.output, lost, true))
        << "expected status 1 and the line for the " << lost << "; "
        << testing::PrintToString(ending);
}

} // namespace
