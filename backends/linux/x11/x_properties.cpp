#include "backends/linux/x11/x_properties.h"

#include <cstring>

namespace tovik {

xcb_get_property_cookie_t requestProperty(const XConnection& x, xcb_window_t window,
                                          xcb_atom_t property, std::uint32_t maxLongs) {
    return xcb_get_property(x.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxLongs);
}

XReply<xcb_get_property_reply_t> takeProperty(const XConnection& x,
                                              xcb_get_property_cookie_t cookie) {
    // A window that vanished answers with an error: treated like a missing property.
    return XReply<xcb_get_property_reply_t>(xcb_get_property_reply(x.get(), cookie, nullptr));
}

namespace {

// The property's 32-bit values; empty for any other format.
std::vector<std::uint32_t> valuesOf(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 32) return {};
    const int length = xcb_get_property_value_length(reply);
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return std::vector<std::uint32_t>(data, data + length / 4);
}

}  // namespace

std::vector<xcb_window_t> windowsOf(const xcb_get_property_reply_t* reply) {
    std::vector<std::uint32_t> values = valuesOf(reply);
    return std::vector<xcb_window_t>(values.begin(), values.end());
}

std::optional<std::uint32_t> firstValueOf(const xcb_get_property_reply_t* reply) {
    std::vector<std::uint32_t> values = valuesOf(reply);
    if (values.empty()) return std::nullopt;
    return values.front();
}

bool holdsAtom(const xcb_get_property_reply_t* reply, xcb_atom_t atom) {
    for (std::uint32_t value : valuesOf(reply)) {
        if (value == atom) return true;
    }
    return false;
}

std::optional<std::string> wmClassOf(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(reply);
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    // The instance name ends at the first NUL; the class follows up to the next one.
    const char* end = data + length;
    const char* instanceEnd = static_cast<const char*>(std::memchr(data, 0, length));
    if (instanceEnd == nullptr) return std::nullopt;
    const char* classStart = instanceEnd + 1;
    const char* classEnd = classStart;
    while (classEnd < end && *classEnd != 0) ++classEnd;
    if (classEnd == classStart) return std::nullopt;
    return std::string(classStart, classEnd);
}

}  // namespace tovik
