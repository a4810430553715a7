#include "tools/record/status_text.h"

#include <gtest/gtest.h>

#include "tools/record/level_meter.h"

namespace tovik::record {
namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::size_t columnsOf(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

TEST(StatusTextTest, ElapsedTimeAndSizes) {
    EXPECT_EQ(formatElapsed(0), "0:00:00");
    EXPECT_EQ(formatElapsed(65'999), "0:01:05");
    EXPECT_EQ(formatElapsed(36'000'000), "10:00:00");
    EXPECT_EQ(formatBytes(0), "0 kB");
    EXPECT_EQ(formatBytes(812'001), "813 kB");
    EXPECT_EQ(formatBytes(12'345'678), "12.3 MB");
    EXPECT_EQ(formatBytes(1'240'000'000), "1.24 GB");
}

TEST(StatusTextTest, TheLiveLineShowsEverythingAndFitsTheTerminal) {
    StatusSnapshot status;
    status.elapsedMs = 83'000;
    status.levelDb = -18.2;
    status.window = "Chromium";
    status.speaking = {"Ana Lopez", "Zoë Ōta"};
    status.bytesWritten = 12'300'000;
    const std::string line = liveStatusLine(status, 200);
    for (const char* part : {"0:01:23", "[#######...]", "-18 dB", "window: Chromium",
                             "speaking: Ana Lopez, Zoë Ōta", "12.3 MB"}) {
        EXPECT_TRUE(has(line, part)) << part << " in " << line;
    }
    for (std::size_t width : {10u, 40u, 61u}) {
        const std::string cut = liveStatusLine(status, width);
        EXPECT_EQ(columnsOf(cut), std::min(width, columnsOf(line)));
        EXPECT_EQ(line.rfind(cut, 0), 0u);
    }

    status.paused = true;
    status.sound = false;
    const std::string paused = liveStatusLine(status, 200);
    EXPECT_TRUE(has(paused, "window: paused"));
    EXPECT_TRUE(has(paused, "no sound"));
}

TEST(StatusTextTest, TheMicrophonesLevelStandsBesideTheSoundsWhileItIsRecorded) {
    using Microphone = StatusSnapshot::Microphone;
    StatusSnapshot status;
    status.levelDb = -18.2;
    status.microphoneDb = -41.0;
    const std::pair<Microphone, const char*> cases[] = {
        {Microphone::on, "[#######...] -18 dB  mic [###.......] -41 dB  window"},
        {Microphone::gone, "[#######...] -18 dB  no mic  window"},
        {Microphone::off, "[#######...] -18 dB  window"},
    };
    for (const auto& [microphone, shown] : cases) {
        status.microphone = microphone;
        EXPECT_TRUE(has(liveStatusLine(status, 200), shown)) << liveStatusLine(status, 200);
    }
    status.microphone = Microphone::on;
    EXPECT_EQ(progressLine(status),
              "recording 0:00:00: sound -18 dB, mic -41 dB, window -, speaking -, 0 kB written");
    status.microphone = Microphone::gone;
    EXPECT_EQ(progressLine(status),
              "recording 0:00:00: sound -18 dB, mic none, window -, speaking -, 0 kB written");
}

TEST(StatusTextTest, ProgressLinesAreOnePlainLine) {
    StatusSnapshot status;
    status.elapsedMs = 10'000;
    status.levelDb = -6.4;
    status.window = "Editor";
    status.bytesWritten = 2'000'000;
    EXPECT_EQ(progressLine(status),
              "recording 0:00:10: sound -6 dB, window Editor, speaking -, 2.0 MB written");
    status.video = false;
    status.sound = false;
    EXPECT_EQ(progressLine(status),
              "recording 0:00:10: sound none, window no video, speaking -, 2.0 MB written");
}

TEST(LevelMeterTest, PeakSinceTheLastReading) {
    LevelMeter meter;
    EXPECT_FALSE(meter.takePeakDb());
    const float loud[] = {0.1f, -0.5f, 0.25f};
    meter.add(loud);
    EXPECT_NEAR(*meter.takePeakDb(), -6.02, 0.01);
    EXPECT_FALSE(meter.takePeakDb());
    const float silent[] = {0.0f, 0.0f};
    meter.add(silent);
    EXPECT_EQ(*meter.takePeakDb(), LevelMeter::floorDb);
    EXPECT_EQ(levelBar(std::nullopt), "[..........]");
    EXPECT_EQ(levelBar(0.0), "[##########]");
    EXPECT_EQ(levelBar(-30.0), "[#####.....]");
    EXPECT_EQ(levelBar(-90.0), "[..........]");
}

}  // namespace
}  // namespace tovik::record
