#include "backends/linux/x11/randr_displays.h"

#include <xcb/randr.h>

#include <algorithm>

namespace tovik {
namespace {

std::vector<CaptureDisplay> readOutputs(const XConnection& x, std::uint32_t& primary) {
    xcb_connection_t* c = x.get();
    auto resourcesCookie = xcb_randr_get_screen_resources_current(c, x.root());
    auto primaryCookie = xcb_randr_get_output_primary(c, x.root());
    XReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr));
    XReply<xcb_randr_get_output_primary_reply_t> primaryReply(
        xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
    primary = primaryReply ? primaryReply->output : 0;
    if (!resources) return {};

    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const xcb_timestamp_t stamp = resources->config_timestamp;
    std::vector<xcb_randr_get_output_info_cookie_t> infoCookies;
    for (int i = 0; i < count; ++i)
        infoCookies.push_back(xcb_randr_get_output_info(c, outputs[i], stamp));

    std::vector<std::pair<xcb_randr_output_t, xcb_randr_get_crtc_info_cookie_t>> crtcCookies;
    for (int i = 0; i < count; ++i) {
        XReply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, infoCookies[i], nullptr));
        if (!info || info->crtc == XCB_NONE) continue;
        crtcCookies.emplace_back(outputs[i], xcb_randr_get_crtc_info(c, info->crtc, stamp));
    }
    std::vector<CaptureDisplay> displays;
    for (auto& [output, cookie] : crtcCookies) {
        XReply<xcb_randr_get_crtc_info_reply_t> crtc(
            xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
        displays.push_back(CaptureDisplay{output, crtc->width, crtc->height});
    }
    return displays;
}

}  // namespace

DisplayLayout readDisplayLayout(const XConnection& x) {
    DisplayLayout layout;
    std::uint32_t primary = 0;
    if (x.extensions().randr) layout.displays = readOutputs(x, primary);
    if (layout.displays.empty()) {
        layout.displays.push_back(CaptureDisplay{0, x.rootWidth(), x.rootHeight()});
        layout.mainDisplayID = 0;
        return layout;
    }
    const bool primaryShown =
        std::any_of(layout.displays.begin(), layout.displays.end(),
                    [&](const CaptureDisplay& d) { return d.displayID == primary; });
    layout.mainDisplayID = primaryShown ? primary : layout.displays.front().displayID;
    return layout;
}

std::vector<std::string> readOutputNames(const XConnection& x) {
    if (!x.extensions().randr) return {};
    xcb_connection_t* c = x.get();
    XReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, x.root()), nullptr));
    if (!resources) return {};
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp));
    std::vector<std::string> names;
    for (auto cookie : cookies) {
        XReply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, cookie, nullptr));
        if (!info) continue;
        names.emplace_back(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    }
    return names;
}

}  // namespace tovik
