#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovik {

// One window as KWin's window list tells of it.
struct KwinWindow {
    std::uint32_t windowID = 0;  // ours: never reused within a run
    std::string uuid;            // KWin's internal id, what a window screen cast names
    std::string applicationId;   // the desktop file name (else the resource class)
    std::string title;
    std::int32_t processID = 0;
    // The frame's size in logical pixels, decoration included, once told.
    std::optional<int> width, height;
};

// A window screen cast KWin made: its PipeWire node. Closing it (the destructor) asks
// KWin to end the cast.
class KwinWindowCast {
  public:
    virtual ~KwinWindowCast() = default;
    virtual std::uint32_t nodeId() const = 0;
};

// A Wayland connection to KWin with its restricted interfaces: the window list
// (org_kde_plasma_window_management: app ids, pids, sizes, which is active) and window
// screen casts (zkde_screencast_unstable_v1), plus the first output's logical size
// (xdg_output). Events are read on a thread of its own; every call may come from any
// thread.
class KwinConnection {
  public:
    // Connects to WAYLAND_DISPLAY and reads the globals and the window list. Fails, with
    // why, when there is no compositor to connect to, or when KWin does not offer the
    // restricted interfaces to this program (refused is then set).
    static std::unique_ptr<KwinConnection> open(std::string& error, bool& refused);
    ~KwinConnection();
    KwinConnection(const KwinConnection&) = delete;
    KwinConnection& operator=(const KwinConnection&) = delete;

    // Why the connection ended (KWin went away); absent while it lives.
    std::optional<std::string> lost();

    // The first output's size in logical pixels; absent before KWin told it.
    struct Size {
        int width = 0;
        int height = 0;
    };
    std::optional<Size> outputSize();

    std::vector<KwinWindow> windows();
    // The active window. KWin tells a change of the active window as one window losing
    // the state and another gaining it: for `grace` after the active window lost it with
    // no other gaining it, it still counts as active (active()); activeNow() takes no
    // such grace.
    std::optional<KwinWindow> active();
    std::optional<KwinWindow> activeNow();
    std::optional<KwinWindow> window(std::uint32_t windowID);

    // Asks KWin for a screen cast of the window and waits, at most `timeout`, for its
    // PipeWire node. Null, with why, when KWin refuses it (the window is gone) or does
    // not answer.
    std::unique_ptr<KwinWindowCast> castWindow(const std::string& uuid, std::string& error,
                                               std::chrono::milliseconds timeout =
                                                   std::chrono::seconds(5));

    struct State;

  private:
    explicit KwinConnection(std::unique_ptr<State> state);
    void readEvents();
    std::unique_ptr<State> state_;
    std::thread reader_;
};

// The path of the desktop file that grants this program KWin's restricted interfaces,
// as installed beside the program (<prefix>/share/applications/tovik-window-tap.desktop
// for <prefix>/bin/tovik-window-tap), from the program's own path.
std::string grantingDesktopFile(const std::string& programPath);

}  // namespace tovik
