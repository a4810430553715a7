#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace tovik {

// The atoms the capture backend reads, interned once per connection.
struct XAtoms {
    xcb_atom_t netClientListStacking = XCB_ATOM_NONE;
    xcb_atom_t netClientList = XCB_ATOM_NONE;
    xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
    xcb_atom_t netWmPid = XCB_ATOM_NONE;
    xcb_atom_t netWmState = XCB_ATOM_NONE;
    xcb_atom_t netWmStateHidden = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
};

// Which optional extensions the server offers (each one's version already negotiated,
// as the extensions require before first use).
struct XExtensions {
    bool composite = false;
    bool damage = false;
    bool shm = false;
    bool randr = false;     // 1.3 or later: primary output, current screen resources
    bool resource = false;  // X-Resource 1.2 or later: client ids with their pids
};

// One connection to an X display, with the first screen's root window, its atoms and
// extensions. Not shared between threads: every capture thread opens its own.
class XConnection {
  public:
    // Opens the display (nullptr or empty: $DISPLAY). On failure, the reason.
    static std::unique_ptr<XConnection> open(const std::string& displayName, std::string& error);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    std::uint16_t rootWidth() const { return screen_->width_in_pixels; }
    std::uint16_t rootHeight() const { return screen_->height_in_pixels; }
    const XAtoms& atoms() const { return atoms_; }
    const XExtensions& extensions() const { return extensions_; }
    // The server's bits per pixel for images of that depth (0 when it has none).
    int bitsPerPixel(std::uint8_t depth) const;
    // The connection has broken (server gone, protocol error in the transport).
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }
    // What broke it, naming the display: for a broken connection.
    std::string lossDescription() const;

  private:
    XConnection(xcb_connection_t* connection, xcb_screen_t* screen, std::string shownName);
    void internAtoms();
    void negotiateExtensions();

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    std::string shownName_;  // the display as named when it was opened, such as ":1"
    XAtoms atoms_;
    XExtensions extensions_;
};

// An xcb reply owned by a unique_ptr that frees it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

}  // namespace tovik
