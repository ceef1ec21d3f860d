#include "Wayland.h"

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cstdlib>
#include <cstring>

namespace {

void Global(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface,
            uint32_t /*version*/)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        *static_cast<bool*>(data) = true;
    }
}

void GlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

} // namespace

displays::Answer wayland::Answers()
{
    using Kind = displays::Answer::Kind;
    // A connection handed over in WAYLAND_SOCKET can be taken only once, and it is SDL's.
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        return {};
    }
    // The same compositor that SDL reaches: WAYLAND_DISPLAY, or else "wayland-0".
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return {};
    }
    bool seat = false;
    static const wl_registry_listener kListener = {Global, GlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &seat);
    // Every global has been announced once the compositor has answered the roundtrip's sync.
    displays::Answer answer =
        wl_display_roundtrip(display) < 0
            ? displays::Answer{Kind::Broke, std::strerror(wl_display_get_error(display))}
            : displays::Answer{seat ? Kind::Answered : Kind::NoSeat, ""};
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answer;
}
