#include "backends/linux/x11/client_windows.h"

#include "backends/linux/x11/owner_pid.h"
#include "backends/linux/x11/x_properties.h"

namespace tovik {
namespace {

// Every request about one window, sent together so a snapshot costs one round trip.
struct WindowRequests {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netWmState;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t netWmPid;
};

std::vector<xcb_window_t> readManagedWindows(const XConnection& x, bool& readable) {
    const XAtoms& atoms = x.atoms();
    xcb_get_property_cookie_t stacking =
        requestProperty(x, x.root(), atoms.netClientListStacking, 65536);
    xcb_get_property_cookie_t plain = requestProperty(x, x.root(), atoms.netClientList, 65536);
    XReply<xcb_get_property_reply_t> stackingReply = takeProperty(x, stacking);
    XReply<xcb_get_property_reply_t> plainReply = takeProperty(x, plain);
    readable = stackingReply != nullptr || plainReply != nullptr;
    if (stackingReply && stackingReply->type != XCB_ATOM_NONE)
        return windowsOf(stackingReply.get());
    return windowsOf(plainReply.get());
}

}  // namespace

ClientWindowsResult readClientWindows(const XConnection& x) {
    ClientWindowsResult result;
    if (x.broken()) {
        result.error = "the connection to the X display was lost";
        return result;
    }
    bool readable = false;
    std::vector<xcb_window_t> managed = readManagedWindows(x, readable);
    if (!readable) {
        result.error = x.broken() ? "the connection to the X display was lost"
                                  : "the root window's client list could not be read";
        return result;
    }

    const XAtoms& atoms = x.atoms();
    xcb_connection_t* c = x.get();
    std::vector<WindowRequests> requests;
    requests.reserve(managed.size());
    for (xcb_window_t window : managed) {
        requests.push_back({
            xcb_get_window_attributes(c, window),
            xcb_get_geometry(c, window),
            xcb_translate_coordinates(c, window, x.root(), 0, 0),
            requestProperty(x, window, XCB_ATOM_WM_CLASS, 256),
            requestProperty(x, window, atoms.netWmState, 64),
            requestProperty(x, window, atoms.wmState, 2),
            requestProperty(x, window, atoms.netWmPid, 1),
        });
    }

    std::vector<xcb_window_t> withoutPid;
    for (std::size_t i = 0; i < managed.size(); ++i) {
        const WindowRequests& r = requests[i];
        XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, r.attributes, nullptr));
        XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, r.geometry, nullptr));
        XReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, r.origin, nullptr));
        XReply<xcb_get_property_reply_t> wmClass = takeProperty(x, r.wmClass);
        XReply<xcb_get_property_reply_t> netWmState = takeProperty(x, r.netWmState);
        XReply<xcb_get_property_reply_t> wmState = takeProperty(x, r.wmState);
        XReply<xcb_get_property_reply_t> netWmPid = takeProperty(x, r.netWmPid);

        if (!attributes || !geometry || !origin) continue;  // gone meanwhile
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (holdsAtom(netWmState.get(), atoms.netWmStateHidden)) continue;
        if (firstValueOf(wmState.get()) == kWmStateIconic) continue;

        ClientWindow window;
        window.id = managed[i];
        window.frame =
            Rect{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                 static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        window.wmClass = wmClassOf(wmClass.get());
        if (std::optional<std::uint32_t> pid = firstValueOf(netWmPid.get()); pid && *pid > 0) {
            window.pid = static_cast<std::int32_t>(*pid);
        } else {
            withoutPid.push_back(window.id);
        }
        result.windows.push_back(std::move(window));
    }

    if (!withoutPid.empty()) {
        std::vector<std::int32_t> pids = clientPids(x, withoutPid);
        std::size_t next = 0;
        for (ClientWindow& window : result.windows) {
            if (next < withoutPid.size() && window.id == withoutPid[next])
                window.pid = pids[next++];
        }
    }
    if (x.broken()) {
        result.windows.clear();
        result.error = "the connection to the X display was lost";
    }
    return result;
}

std::optional<xcb_window_t> readActiveWindow(const XConnection& x) {
    XReply<xcb_get_property_reply_t> reply =
        takeProperty(x, requestProperty(x, x.root(), x.atoms().netActiveWindow, 1));
    std::optional<std::uint32_t> window = firstValueOf(reply.get());
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    return static_cast<xcb_window_t>(*window);
}

}  // namespace tovik
