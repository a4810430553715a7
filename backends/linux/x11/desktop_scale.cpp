#include "backends/linux/x11/desktop_scale.h"

#include <charconv>
#include <cmath>
#include <string>

#include "backends/linux/x11/x_properties.h"

namespace tovik {
namespace {

constexpr double kBaseDpi = 96.0;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<double> xftDpiOf(std::string_view resources) {
    std::optional<double> dpi;
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);

        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi")
            continue;
        const std::string_view value = trimmed(line.substr(colon + 1));
        double parsed = 0;
        const auto [rest, error] =
            std::from_chars(value.data(), value.data() + value.size(), parsed);
        const bool number = error == std::errc{} && rest == value.data() + value.size();
        dpi = number && std::isfinite(parsed) && parsed > 0 ? std::optional<double>(parsed)
                                                            : std::nullopt;
    }
    return dpi;
}

double scaleFactorFor(std::optional<double> xftDpi) {
    if (!xftDpi) return 1.0;
    return std::max(1.0, *xftDpi / kBaseDpi);
}

std::int32_t logicalEvenLength(std::int32_t pixels, double scaleFactor) {
    const long even = 2 * std::lround(static_cast<double>(pixels) / scaleFactor / 2.0);
    return static_cast<std::int32_t>(std::max(2L, even));
}

double readDesktopScale(const XConnection& x) {
    // Up to 1 MiB of resources; Xft.dpi of a longer list past that is not looked for.
    XReply<xcb_get_property_reply_t> reply =
        takeProperty(x, xcb_get_property(x.get(), 0, x.root(), XCB_ATOM_RESOURCE_MANAGER,
                                         XCB_ATOM_STRING, 0, 256 * 1024));
    if (!reply || reply->format != 8) return 1.0;
    const std::string_view resources(
        static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return scaleFactorFor(xftDpiOf(resources));
}

}  // namespace tovik
