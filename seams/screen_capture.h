#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seams/media_time.h"

namespace tovik {

class SerialQueue;

struct PlatformError {
    std::string description;  // the platform's full rendering of the error
    // The platform refused access (a permission or a policy said no) rather than failed.
    bool refused = false;
};

template <typename T>
struct Fallible {
    std::optional<T> value;
    std::optional<PlatformError> error;  // set exactly when value is not
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct RunningApplication {
    std::optional<std::string> bundleIdentifier;  // on Linux: the WM_CLASS class
    std::optional<std::string> applicationName;
    std::int32_t processID = 0;
};

struct CaptureWindow {
    std::uint32_t windowID = 0;
    Rect frame;
    std::optional<RunningApplication> owningApplication;
};

struct CaptureDisplay {
    std::uint32_t displayID = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One snapshot of what may be captured.
struct ShareableContent {
    std::vector<CaptureWindow> windows;
    std::vector<CaptureDisplay> displays;
    // Why nothing may be captured at all, when the backend knows (a session that no
    // capture backend serves); reported as the "no-sources" detail.
    std::optional<std::string> noSourcesReason{};
    // Why no window can be told frontmost at all (no source of focus on this desktop);
    // reported as the "no-frontmost-window" detail.
    std::optional<std::string> noFrontmostReason{};
};

// The workspace's frontmost application.
struct FrontmostApplication {
    std::int32_t processID = 0;
    std::optional<std::string> localizedName;
};

// One entry of the on-screen window list, front to back. Any value may be missing.
struct WindowBounds {
    std::optional<double> width;
    std::optional<double> height;
};
struct WindowListEntry {
    std::optional<std::int32_t> ownerPID;
    std::optional<std::uint32_t> windowNumber;
    std::optional<WindowBounds> bounds;  // absent: no bounds, or not a dictionary
};

// Stream settings shared by every capture stream of the process.
struct StreamConfiguration {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool scalesToFit = true;
    MediaTime minimumFrameInterval = MediaTime::make(1, 30);
    std::int32_t queueDepth = 5;
};

// Pixels of one captured picture. The core never looks inside; the capture backend and
// the encoder backend agree on the layout.
struct PixelBuffer {
    enum class Format { bgrx, i420 };
    Format format = Format::bgrx;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bytes;  // planes back to back, tightly packed
};

// The planes of a width x height I420 picture stored back to back, tightly packed: Y
// (width x height), then U and V (each half the size, rounded up).
struct I420Layout {
    int width = 0;
    int height = 0;
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    std::size_t lumaSize() const { return static_cast<std::size_t>(width) * height; }
    std::size_t chromaSize() const {
        return static_cast<std::size_t>(chromaWidth()) * chromaHeight();
    }
    std::size_t size() const { return lumaSize() + 2 * chromaSize(); }
};

enum class StreamOutputType : int { screen = 0, audio = 1, microphone = 2 };

struct SampleBuffer {
    bool valid = true;
    MediaTime presentationTime;
    std::shared_ptr<const PixelBuffer> pixels;
};

// Receives pictures on the queue the stream was given.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    virtual void didOutputSampleBuffer(const SampleBuffer& buffer, StreamOutputType type) = 0;
};

// One capture stream pointed at one window at a time.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual void startCapture() = 0;                                // not awaited
    virtual void stopCapture() = 0;                                 // not awaited
    virtual void updateContentFilter(const CaptureWindow& window) = 0;  // re-target, not awaited
    // The window that may be named by the next updateContentFilter (seen in front once,
    // not yet confirmed), or none any more. A stream may make that window's recording
    // ready meanwhile, but nothing of it may reach the output before updateContentFilter
    // names it. Never given for a window that must not be recorded. Not awaited.
    virtual void prepareContentFilter(const std::optional<CaptureWindow>& window) {
        (void)window;
    }
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Desktop windows included, on-screen windows only.
    virtual Fallible<ShareableContent> shareableContent() = 0;
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // On-screen windows, desktop elements excluded, front to back.
    virtual std::vector<WindowListEntry> windowList() = 0;
    virtual std::uint32_t mainDisplayID() = 0;
    // A stream for one window that delivers screen pictures to output on queue; not
    // started. Fails when the output cannot be attached.
    virtual Fallible<std::shared_ptr<CaptureStream>> createStream(
        const CaptureWindow& window, const StreamConfiguration& configuration,
        StreamOutput& output, SerialQueue& queue) = 0;
    // Capture has stopped for good with this error (the display went away, a stream died
    // of its own accord); absent while it can go on. Sticky once set.
    virtual std::optional<PlatformError> stoppedWithError() = 0;
};

}  // namespace tovik
