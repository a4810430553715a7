#include "backends/linux/x11/window_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>

#include "backends/linux/system/monotonic_clock.h"

namespace tovik {

WindowGrabber::WindowGrabber(XConnection& x) : x_(x) {
    if (const xcb_query_extension_reply_t* data = xcb_get_extension_data(x.get(), &xcb_damage_id)) {
        damageEvent_ = static_cast<std::uint8_t>(data->first_event + XCB_DAMAGE_NOTIFY);
    }
}

WindowGrabber::~WindowGrabber() {
    release();
    releaseSharedMemory();
    xcb_flush(x_.get());
}

void WindowGrabber::target(xcb_window_t window) {
    if (window == window_) return;
    release();
    window_ = window;
    if (window_ == XCB_WINDOW_NONE) return;
    xcb_connection_t* c = x_.get();
    // Errors of these requests (a window already gone) arrive as events and are ignored:
    // grab() then finds nothing to read.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window_, XCB_CW_EVENT_MASK, &mask);
    xcb_composite_redirect_window(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    pixmapStale_ = true;
    xcb_flush(c);
}

void WindowGrabber::release() {
    if (window_ == XCB_WINDOW_NONE) return;
    xcb_connection_t* c = x_.get();
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
    if (damage_ != XCB_NONE) xcb_damage_destroy(c, damage_);
    xcb_composite_unredirect_window(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, window_, XCB_CW_EVENT_MASK, &none);
    pixmap_ = XCB_NONE;
    damage_ = XCB_NONE;
    window_ = XCB_WINDOW_NONE;
    pixmapStale_ = true;
}

bool WindowGrabber::handleEvent(const xcb_generic_event_t* event,
                                std::optional<std::uint32_t>* serverMs) {
    if (window_ == XCB_WINDOW_NONE) return false;
    const std::uint8_t type = event->response_type & 0x7f;
    if (damageEvent_ != 0 && type == damageEvent_) {
        const auto* damage = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (damage->drawable != window_) return false;
        if (serverMs != nullptr) *serverMs = damage->timestamp;
        return true;
    }
    switch (type) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window != window_)
                return false;
            pixmapStale_ = true;  // a mapped window gets a new pixmap
            return true;
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (configure->window != window_) return false;
            if (configure->width == pixmapWidth_ && configure->height == pixmapHeight_)
                return false;
            pixmapStale_ = true;  // the named pixmap keeps the old size
            return true;
        }
        default:
            return false;  // errors of ignored requests, moves, unmaps
    }
}

bool WindowGrabber::nameWindowPixmap() {
    xcb_connection_t* c = x_.get();
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
    pixmap_ = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window_, pixmap_);
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap_), nullptr));
    if (!geometry) return false;  // unmapped or gone: BadMatch / BadWindow
    pixmapWidth_ = geometry->width;
    pixmapHeight_ = geometry->height;
    pixmapStale_ = false;
    return true;
}

bool WindowGrabber::ensureSharedMemory(std::size_t bytes) {
    if (sharedMemory_ != nullptr && sharedSize_ >= bytes) return true;
    releaseSharedMemory();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_connection_t* c = x_.get();
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_void_cookie_t attached =
        xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0);
    XReply<xcb_generic_error_t> error(xcb_request_check(c, attached));
    // Once the server has attached it, the segment can be marked for removal: it then
    // disappears with the last detach, even if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(memory);
        return false;
    }
    segment_ = segment;
    sharedMemory_ = memory;
    sharedSize_ = bytes;
    return true;
}

void WindowGrabber::releaseSharedMemory() {
    if (sharedMemory_ == nullptr) return;
    xcb_shm_detach(x_.get(), segment_);
    xcb_flush(x_.get());
    shmdt(sharedMemory_);
    sharedMemory_ = nullptr;
    sharedSize_ = 0;
    segment_ = XCB_NONE;
}

std::optional<WindowGrabber::Image> WindowGrabber::grab() {
    if (window_ == XCB_WINDOW_NONE) return std::nullopt;
    if (pixmapStale_ && !nameWindowPixmap()) return std::nullopt;
    xcb_connection_t* c = x_.get();
    // Clear the damage before reading, so that drawing during the read is reported again.
    xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);

    const int width = pixmapWidth_, height = pixmapHeight_;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    std::uint8_t depth = 0;
    const std::uint8_t* data = nullptr;
    const bool shared = x_.extensions().shm && ensureSharedMemory(bytes);
    // The picture's instant: everything slow (naming, shared memory) is done by now, and
    // the server copies the pixels as soon as it reads the request.
    const std::uint64_t requestedAt = monotonicClockNanos();
    if (shared) {
        XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, pixmap_, 0, 0, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              segment_, 0),
            nullptr));
        if (reply) {
            depth = reply->depth;
            data = static_cast<const std::uint8_t*>(sharedMemory_);
        }
    } else {
        imageReply_.reset(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, 0, 0,
                                              static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), ~0u),
                                nullptr));
        if (imageReply_ &&
            static_cast<std::size_t>(xcb_get_image_data_length(imageReply_.get())) >= bytes) {
            depth = imageReply_->depth;
            data = xcb_get_image_data(imageReply_.get());
        }
    }
    if (data == nullptr) {
        pixmapStale_ = true;  // the window went away or changed under us: name it again next time
        return std::nullopt;
    }
    if (x_.bitsPerPixel(depth) != 32) return std::nullopt;
    return Image{data, width, height, width * 4, requestedAt};
}

}  // namespace tovik
