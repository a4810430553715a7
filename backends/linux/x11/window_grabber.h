#pragma once
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

#include "backends/linux/x11/x_connection.h"

namespace tovik {

// Reads the pixels of one window through Composite: the window is redirected to its own
// pixmap (automatic mode, so it still shows on screen), which holds its whole content
// even where other windows cover it or the screen edge cuts it. A Damage object tells
// when that content changed. With MIT-SHM the picture arrives in shared memory, without
// it in the reply.
class WindowGrabber {
  public:
    explicit WindowGrabber(XConnection& x);
    ~WindowGrabber();
    WindowGrabber(const WindowGrabber&) = delete;
    WindowGrabber& operator=(const WindowGrabber&) = delete;

    xcb_window_t window() const { return window_; }
    // Follows another window (XCB_WINDOW_NONE: none), releasing the previous one.
    void target(xcb_window_t window);

    // Looks at one event of the connection. True when the followed window needs a new
    // picture: its content changed, it was mapped again or resized. For a change of
    // content, `serverMs` (when given) gets the server's time of the change.
    bool handleEvent(const xcb_generic_event_t* event, std::optional<std::uint32_t>* serverMs = nullptr);

    struct Image {
        const std::uint8_t* data = nullptr;  // B,G,R,X rows
        int width = 0;
        int height = 0;
        int stride = 0;
        std::uint64_t requestedAtNanos = 0;  // CLOCK_MONOTONIC when the pixels were asked for
    };
    // The window's current content; absent when it cannot be read now (unmapped,
    // destroyed, a depth without 32-bit pixels). Valid until the next call.
    std::optional<Image> grab();

  private:
    void release();
    bool nameWindowPixmap();
    bool ensureSharedMemory(std::size_t bytes);
    void releaseSharedMemory();

    XConnection& x_;
    std::uint8_t damageEvent_ = 0;  // the DamageNotify event code on this connection
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_damage_damage_t damage_ = XCB_NONE;
    xcb_pixmap_t pixmap_ = XCB_NONE;
    bool pixmapStale_ = true;
    int pixmapWidth_ = 0;
    int pixmapHeight_ = 0;

    xcb_shm_seg_t segment_ = XCB_NONE;
    void* sharedMemory_ = nullptr;
    std::size_t sharedSize_ = 0;
    XReply<xcb_get_image_reply_t> imageReply_;  // holds the pixels when there is no MIT-SHM
};

}  // namespace tovik
