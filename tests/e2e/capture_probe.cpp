// A manual probe of the xcb capture backend: prints the snapshot, the frontmost
// application and the window list of $DISPLAY, then captures one window for a while and
// writes the first and the last picture as PPM files.
//
//   capture_probe [window-id|front] [seconds] [canvas WxH] [out-prefix]
#include <libyuv/convert_argb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/x11/xcb_screen_capture.h"
#include "core/common/serial_queue.h"

namespace {

// Writes a picture (I420, planes back to back) as a binary PPM.
void writePpm(const tovik::PixelBuffer& picture, const std::string& path) {
    const tovik::I420Layout layout{picture.width, picture.height};
    const int chromaWidth = layout.chromaWidth();
    const std::uint8_t* y = picture.bytes.data();
    const std::uint8_t* u = y + layout.lumaSize();
    const std::uint8_t* v = u + layout.chromaSize();
    // libyuv's RAW is R,G,B bytes in memory, as PPM stores them.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
    libyuv::I420ToRAW(y, picture.width, u, chromaWidth, v, chromaWidth, rgb.data(),
                      picture.width * 3, picture.width, picture.height);
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

class Collector : public tovik::StreamOutput {
  public:
    void didOutputSampleBuffer(const tovik::SampleBuffer& buffer,
                               tovik::StreamOutputType) override {
        std::lock_guard lock(mutex);
        if (!first) first = *buffer.pixels;
        last = *buffer.pixels;
        if (count > 0) {
            const double gapMs = (buffer.presentationTime.value - lastPts) / 1e6;
            if (gapMs < minGapMs) minGapMs = gapMs;
        }
        lastPts = buffer.presentationTime.value;
        ++count;
    }
    std::mutex mutex;
    std::optional<tovik::PixelBuffer> first;
    tovik::PixelBuffer last;
    std::int64_t lastPts = 0;
    double minGapMs = 1e9;
    int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "front";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    int width = 1920, height = 1080;
    if (argc > 3) std::sscanf(argv[3], "%dx%d", &width, &height);
    const std::string prefix = argc > 4 ? argv[4] : "probe";

    tovik::XcbScreenCapture capture;
    auto content = capture.shareableContent();
    if (!content.value) {
        std::printf("shareableContent failed: %s\n", content.error->description.c_str());
        return 2;
    }
    for (const auto& w : content.value->windows) {
        std::printf("window %u frame %.0f,%.0f %.0fx%.0f class %s pid %d\n", w.windowID, w.frame.x,
                    w.frame.y, w.frame.width, w.frame.height,
                    w.owningApplication->bundleIdentifier.value_or("-").c_str(),
                    w.owningApplication->processID);
    }
    for (const auto& d : content.value->displays)
        std::printf("display %u %dx%d\n", d.displayID, d.width, d.height);
    std::printf("main display %u\n", capture.mainDisplayID());
    if (auto front = capture.frontmostApplication()) {
        std::printf("frontmost pid %d name %s\n", front->processID,
                    front->localizedName.value_or("-").c_str());
    } else {
        std::printf("frontmost: none\n");
    }
    for (const auto& e : capture.windowList()) {
        std::printf("list %u pid %d %.0fx%.0f\n", e.windowNumber.value_or(0),
                    e.ownerPID.value_or(0), e.bounds->width.value_or(0),
                    e.bounds->height.value_or(0));
    }

    tovik::CaptureWindow target;
    if (which == "front") {
        auto list = capture.windowList();
        if (list.empty()) return 3;
        target.windowID = *list.front().windowNumber;
    } else {
        target.windowID = static_cast<std::uint32_t>(std::strtoul(which.c_str(), nullptr, 0));
    }
    tovik::StreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    tovik::SerialQueue queue("probe");
    Collector collector;
    auto stream = capture.createStream(target, configuration, collector, queue);
    if (!stream.value) {
        std::printf("createStream failed: %s\n", stream.error->description.c_str());
        return 4;
    }
    const auto start = std::chrono::steady_clock::now();
    (*stream.value)->startCapture();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (*stream.value)->stopCapture();
    stream.value->reset();
    queue.sync([] {});
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard lock(collector.mutex);
    std::printf("pictures %d in %.2f s (%.1f/s), shortest gap %.1f ms\n", collector.count, elapsed,
                collector.count / elapsed, collector.minGapMs);
    if (collector.first) {
        writePpm(*collector.first, prefix + "-first.ppm");
        writePpm(collector.last, prefix + "-last.ppm");
    }
    return 0;
}
