#include "backends/linux/x11/owner_pid.h"

#include <xcb/res.h>

#include "backends/linux/x11/x_properties.h"

namespace tovik {

std::vector<std::int32_t> clientPids(const XConnection& x,
                                     const std::vector<xcb_window_t>& windows) {
    std::vector<std::int32_t> pids(windows.size(), 0);
    if (!x.extensions().resource) return pids;
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) {
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(x.get(), 1, &spec));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        XReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(x.get(), cookies[i], nullptr));
        if (!reply) continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
            if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
            pids[i] = static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
            break;
        }
    }
    return pids;
}

std::int32_t ownerPid(const XConnection& x, xcb_window_t window) {
    XReply<xcb_get_property_reply_t> reply =
        takeProperty(x, requestProperty(x, window, x.atoms().netWmPid, 1));
    if (std::optional<std::uint32_t> pid = firstValueOf(reply.get()); pid && *pid > 0) {
        return static_cast<std::int32_t>(*pid);
    }
    return clientPids(x, {window}).front();
}

}  // namespace tovik
