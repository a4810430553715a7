#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backends/fake/window/fake_asset_writer.h"
#include "backends/fake/window/fake_clocks.h"
#include "backends/fake/window/fake_screen_capture.h"
#include "backends/fake/window/memory_byte_sink.h"
#include "core/window/window_tap.h"
#include "record_reader.h"

namespace tovik::test {

// A small desktop: applications with their windows, and snapshots of it with one of
// them in front.
struct App {
    std::int32_t pid;
    const char* identifier;  // the WM_CLASS class
    const char* name;
};
inline const App kEditor{100, "org.gnome.TextEditor", "Text Editor"};
inline const App kBrowser{200, "Google-chrome", "Google Chrome"};
inline const App kKeePass{300, "KeePassXC", "KeePassXC"};  // excluded
inline const App kMail{400, "thunderbird", "Thunderbird"};  // excluded
inline const App kTiny{500, "org.example.Tiny", "Tiny"};

struct DesktopWindow {
    std::uint32_t id;
    App app;
    double width = 800;
    double height = 600;
};
inline const std::vector<DesktopWindow> kDesktop{
    {10, kEditor}, {11, kEditor}, {20, kBrowser}, {30, kKeePass}, {40, kMail}, {50, kTiny, 50, 50},
};

inline ShareableContent desktopContent() {
    ShareableContent content;
    for (const auto& w : kDesktop) {
        content.windows.push_back(CaptureWindow{w.id, Rect{0, 0, w.width, w.height},
                                                RunningApplication{w.app.identifier, w.app.name, w.app.pid}});
    }
    content.displays.push_back(CaptureDisplay{1, 1920, 1080});
    return content;
}

// The desktop with window id on top and its application frontmost.
inline fake_window::ScreenSnapshot front(std::uint32_t id) {
    fake_window::ScreenSnapshot snapshot{{desktopContent(), std::nullopt}, std::nullopt, {}};
    for (const auto& w : kDesktop) {
        WindowListEntry entry{w.app.pid, w.id, WindowBounds{w.width, w.height}};
        if (w.id == id) {
            snapshot.frontmost = FrontmostApplication{w.app.pid, w.app.name};
            snapshot.windowList.insert(snapshot.windowList.begin(), entry);
        } else {
            snapshot.windowList.push_back(entry);
        }
    }
    return snapshot;
}

inline fake_window::ScreenSnapshot noFrontmost() {
    auto snapshot = front(10);
    snapshot.frontmost.reset();
    return snapshot;
}

inline fake_window::ScreenSnapshot fetchFails() {
    return {{std::nullopt, PlatformError{"The user declined TCCs for application, window, display capture"}},
            std::nullopt,
            {}};
}

// Runs the flow over fakes. Snapshot 0 is what start-up sees, snapshot n what poll n
// sees; picturesAtPoll[n] pictures reach the stream just before poll n.
struct WindowTapHarness {
    explicit WindowTapHarness(std::vector<fake_window::ScreenSnapshot> script, std::uint32_t mainDisplayID = 1)
        : screen(std::move(script), mainDisplayID) {}

    int run(const std::vector<std::string>& words = {}) {
        clocks.onSleep = [this](int sleeps) {
            screen.advance();
            if (auto ready = readyAtPoll.find(sleeps); ready != readyAtPoll.end()) {
                writer.ready = ready->second;
            }
            for (int i = 0; i < picturesAtPoll[sleeps]; ++i) {
                if (screen.deliver(fake_window::picture(nextPictureMs))) ++picturesDelivered;
                nextPictureMs += 33;
            }
        };
        WindowTapEnvironment environment{
            screen,
            [this](const AssetWriterSettings& settings, AssetWriterDelegate& delegate) -> std::unique_ptr<AssetWriter> {
                if (!makesWriter) return nullptr;
                return std::make_unique<fake_window::FakeAssetWriter>(settings, delegate, writer);
            },
            clocks, out, err};
        environment.shouldStop = [this] { return clocks.sleeps() >= stopAfterPolls; };
        environment.installSignalHandlers = false;
        environment.stopWakeup = stopWakeup;
        environment.outputGraceAtStop = outputGraceAtStop;
        return runWindowTap(words, environment);
    }

    // Every line on standard error as "event key=value ...", keys in order.
    std::vector<std::string> events() const {
        std::vector<std::string> rendered;
        for (const auto& write : err.writes()) {
            std::string line(reinterpret_cast<const char*>(write.data()), write.size());
            EXPECT_TRUE(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1) << line;
            auto object = nlohmann::json::parse(line);
            std::string text = object.at("event").get<std::string>();
            for (const auto& [key, value] : object.items()) {
                EXPECT_TRUE(value.is_string()) << line;
                if (key != "event") text += " " + key + "=" + value.get<std::string>();
            }
            rendered.push_back(text);
        }
        return rendered;
    }

    std::vector<Record> records() const {
        auto bytes = out.bytes();
        auto read = readRecords(bytes);
        EXPECT_TRUE(read.has_value()) << "standard output does not end on a record boundary";
        return read.value_or(std::vector<Record>{});
    }

    fake_window::FakeScreenCapture screen;
    fake_window::FakeAssetWriterScript writer;
    fake_window::FakeClocks clocks{1'700'000'000'000.0};
    fake_window::MemoryByteSink out;
    fake_window::MemoryByteSink err;
    int stopAfterPolls = 0;
    std::map<int, int> picturesAtPoll;
    std::map<int, bool> readyAtPoll;  // the writer's readiness from poll n on
    Wakeup* stopWakeup = nullptr;
    std::chrono::milliseconds outputGraceAtStop{2000};
    bool makesWriter = true;
    std::int64_t nextPictureMs = 5000;
    int picturesDelivered = 0;
};

}  // namespace tovik::test
