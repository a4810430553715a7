#include "backends/linux/x11/x_connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstring>
#include <utility>

namespace tovik {
namespace {

std::string describeConnectionError(int code) {
    switch (code) {
        case XCB_CONN_ERROR:
            return "the connection failed (socket, pipe or stream error)";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "an extension is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "not enough memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "request length exceeded";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "the display name could not be parsed";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the display has no such screen";
        default:
            return "error " + std::to_string(code);
    }
}

bool present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data != nullptr && data->present;
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open(const std::string& displayName, std::string& error) {
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    if (name == nullptr && std::getenv("DISPLAY") == nullptr) {
        error = "cannot open the X display: DISPLAY is not set";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    const char* shownName = name != nullptr ? name : std::getenv("DISPLAY");
    const std::string shown = shownName != nullptr ? shownName : "";
    if (int code = xcb_connection_has_error(connection); code != 0) {
        error = "cannot open the X display \"" + shown + "\": " + describeConnectionError(code);
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        error = "cannot open the X display: it has no screen " + std::to_string(screenNumber);
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<XConnection> result(new XConnection(connection, screens.data, shown));
    result->internAtoms();
    result->negotiateExtensions();
    if (result->broken()) {
        error = "the X display closed the connection while it was being set up";
        return nullptr;
    }
    return result;
}

XConnection::XConnection(xcb_connection_t* connection, xcb_screen_t* screen, std::string shownName)
    : connection_(connection), screen_(screen), shownName_(std::move(shownName)) {}

XConnection::~XConnection() { xcb_disconnect(connection_); }

std::string XConnection::lossDescription() const {
    return "the connection to the X display \"" + shownName_ +
           "\" was lost: " + describeConnectionError(xcb_connection_has_error(connection_));
}

void XConnection::internAtoms() {
    // All requests first, then all replies: one round trip.
    std::pair<const char*, xcb_atom_t*> wanted[] = {
        {"_NET_CLIENT_LIST_STACKING", &atoms_.netClientListStacking},
        {"_NET_CLIENT_LIST", &atoms_.netClientList},
        {"_NET_ACTIVE_WINDOW", &atoms_.netActiveWindow},
        {"_NET_WM_PID", &atoms_.netWmPid},
        {"_NET_WM_STATE", &atoms_.netWmState},
        {"_NET_WM_STATE_HIDDEN", &atoms_.netWmStateHidden},
        {"WM_STATE", &atoms_.wmState},
    };
    xcb_intern_atom_cookie_t cookies[std::size(wanted)];
    for (std::size_t i = 0; i < std::size(wanted); ++i) {
        const char* name = wanted[i].first;
        cookies[i] =
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    }
    for (std::size_t i = 0; i < std::size(wanted); ++i) {
        XReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        if (reply) *wanted[i].second = reply->atom;
    }
}

void XConnection::negotiateExtensions() {
    xcb_connection_t* c = connection_;
    for (xcb_extension_t* id : {&xcb_composite_id, &xcb_damage_id, &xcb_xfixes_id, &xcb_shm_id,
                                &xcb_randr_id, &xcb_res_id}) {
        xcb_prefetch_extension_data(c, id);
    }
    const bool haveComposite = present(c, &xcb_composite_id);
    const bool haveDamage = present(c, &xcb_damage_id) && present(c, &xcb_xfixes_id);
    const bool haveShm = present(c, &xcb_shm_id);
    const bool haveRandr = present(c, &xcb_randr_id);
    const bool haveResource = present(c, &xcb_res_id);

    // Damage and XFixes refuse every request until the client has told its version.
    xcb_composite_query_version_cookie_t composite{};
    xcb_xfixes_query_version_cookie_t xfixes{};
    xcb_damage_query_version_cookie_t damage{};
    xcb_shm_query_version_cookie_t shm{};
    xcb_randr_query_version_cookie_t randr{};
    xcb_res_query_version_cookie_t resource{};
    if (haveComposite) composite = xcb_composite_query_version(c, 0, 4);
    if (haveDamage) {
        xfixes = xcb_xfixes_query_version(c, 5, 0);
        damage = xcb_damage_query_version(c, 1, 1);
    }
    if (haveShm) shm = xcb_shm_query_version(c);
    if (haveRandr) randr = xcb_randr_query_version(c, 1, 5);
    if (haveResource) resource = xcb_res_query_version(c, 1, 2);

    if (haveComposite) {
        XReply<xcb_composite_query_version_reply_t> r(
            xcb_composite_query_version_reply(c, composite, nullptr));
        extensions_.composite = r && (r->major_version > 0 || r->minor_version >= 2);
    }
    if (haveDamage) {
        XReply<xcb_xfixes_query_version_reply_t> x(
            xcb_xfixes_query_version_reply(c, xfixes, nullptr));
        XReply<xcb_damage_query_version_reply_t> d(
            xcb_damage_query_version_reply(c, damage, nullptr));
        extensions_.damage = x && d;
    }
    if (haveShm) {
        XReply<xcb_shm_query_version_reply_t> r(xcb_shm_query_version_reply(c, shm, nullptr));
        extensions_.shm = r != nullptr;
    }
    if (haveRandr) {
        XReply<xcb_randr_query_version_reply_t> r(xcb_randr_query_version_reply(c, randr, nullptr));
        extensions_.randr = r && (r->major_version > 1 || r->minor_version >= 3);
    }
    if (haveResource) {
        XReply<xcb_res_query_version_reply_t> r(xcb_res_query_version_reply(c, resource, nullptr));
        extensions_.resource = r && (r->server_major > 1 || r->server_minor >= 2);
    }
}

int XConnection::bitsPerPixel(std::uint8_t depth) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
         xcb_format_next(&it)) {
        if (it.data->depth == depth) return it.data->bits_per_pixel;
    }
    return 0;
}

}  // namespace tovik
