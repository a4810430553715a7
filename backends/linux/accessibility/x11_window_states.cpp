#include "backends/linux/accessibility/x11_window_states.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tovik {
namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, std::uint32_t window,
                                      std::uint32_t property, std::uint32_t type) {
    return xcb_get_property(connection, 0, window, property, type, 0, 4096);
}

}  // namespace

X11WindowStates::~X11WindowStates() {
    disconnect();
}

void X11WindowStates::disconnect() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
}

bool X11WindowStates::connect() {
    if (connection_ != nullptr && xcb_connection_has_error(connection_) == 0) return true;
    disconnect();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_) != 0) {
        disconnect();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        disconnect();
        return false;
    }
    root_ = screens.data->root;
    const char* names[] = {"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
                           "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
    std::uint32_t* atoms[] = {&clientList_, &pid_, &name_, &utf8_, &state_, &hidden_};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(names[i])),
                                     names[i]);
    }
    bool interned = true;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        if (!reply) {
            interned = false;
            continue;
        }
        *atoms[i] = reply->atom;
    }
    if (!interned) disconnect();
    return interned;
}

void X11WindowStates::readWindows() {
    fresh_ = true;
    windows_.clear();
    if (!connect()) return;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection_, askProperty(connection_, root_, clientList_, XCB_ATOM_WINDOW), nullptr));
    if (!list || list->format != 32) return;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;

    // Every window's three properties in one round trip.
    struct Asked {
        xcb_get_property_cookie_t pid, name, state;
    };
    std::vector<Asked> asked;
    asked.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        asked.push_back({askProperty(connection_, ids[i], pid_, XCB_ATOM_CARDINAL),
                         askProperty(connection_, ids[i], name_, utf8_),
                         askProperty(connection_, ids[i], state_, XCB_ATOM_ATOM)});
    }
    for (const Asked& cookies : asked) {
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(connection_, cookies.pid, nullptr));
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(connection_, cookies.name, nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection_, cookies.state, nullptr));
        if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) < 4 || !name) continue;
        Window window;
        window.processId = static_cast<std::int32_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
        window.title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
        if (state && state->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
            const int atomCount = xcb_get_property_value_length(state.get()) / 4;
            window.hidden = std::find(atoms, atoms + atomCount, hidden_) != atoms + atomCount;
        }
        windows_.push_back(std::move(window));
    }
}

std::optional<bool> X11WindowStates::minimized(std::int32_t processId, std::string_view title) {
    if (!fresh_) readWindows();
    for (const Window& window : windows_) {
        if (window.processId == processId && window.title == title) return window.hidden;
    }
    return std::nullopt;
}

}  // namespace tovik
