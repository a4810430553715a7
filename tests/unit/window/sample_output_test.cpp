#include "core/window/sample_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/fake/window/fake_asset_writer.h"
#include "backends/fake/window/fake_clocks.h"
#include "backends/fake/window/fake_screen_capture.h"

namespace tovik {
namespace {

using fake_window::picture;

class NoDelegate final : public AssetWriterDelegate {
  public:
    void didOutputSegmentData(std::span<const std::byte>, AssetSegmentType,
                              const std::optional<AssetSegmentReport>&) override {}
};

struct OutputTest : ::testing::Test {
    fake_window::FakeClocks clocks{1'700'000'000'000.0};
    SessionAnchor anchor{clocks};
    NoDelegate delegate;
    fake_window::FakeAssetWriterScript script;
    fake_window::FakeAssetWriter writer{AssetWriterSettings{}, delegate, script};
    Output output{writer, anchor};

    OutputTest() { writer.startWriting(); }
    std::vector<std::string> callsAfterStart() {
        auto calls = script.calls();
        calls.erase(calls.begin());
        return calls;
    }
};

TEST_F(OutputTest, FirstAcceptedPictureStartsTheSessionAndAnchorsOnce) {
    script.ready = false;
    output.didOutputSampleBuffer(picture(1000), StreamOutputType::screen);  // dropped: not ready
    script.ready = true;
    output.didOutputSampleBuffer(picture(1100), StreamOutputType::audio);  // not a screen picture
    SampleBuffer invalid = picture(1200);
    invalid.valid = false;
    output.didOutputSampleBuffer(invalid, StreamOutputType::screen);
    EXPECT_TRUE(callsAfterStart().empty());
    EXPECT_EQ(anchor.wallClockMs(MediaTime::make(5000, 1000)),
              1'700'000'000'000);  // unanchored: now

    clocks.setWallClockMs(1'700'000'000'400.0);
    output.didOutputSampleBuffer(picture(1300), StreamOutputType::screen);
    clocks.setWallClockMs(1'700'000'009'000.0);
    output.didOutputSampleBuffer(picture(1333), StreamOutputType::screen);
    script.ready = false;
    output.didOutputSampleBuffer(picture(1366), StreamOutputType::screen);

    EXPECT_EQ(callsAfterStart(),
              (std::vector<std::string>{"startSession 1300/1000", "append 1300/1000",
                                        "append 1333/1000"}));
    EXPECT_EQ(anchor.wallClockMs(MediaTime::make(1800, 1000)), 1'700'000'000'900);
}

TEST_F(OutputTest, MarkStoppedReportsWhetherASessionStartedAndEndsAppending) {
    EXPECT_FALSE(output.markStopped());
    output.didOutputSampleBuffer(picture(1000), StreamOutputType::screen);
    EXPECT_TRUE(callsAfterStart().empty());  // no session can start after the stop
    EXPECT_FALSE(output.markStopped());

    Output second(writer, anchor);
    second.didOutputSampleBuffer(picture(2000), StreamOutputType::screen);
    EXPECT_TRUE(second.markStopped());
    second.didOutputSampleBuffer(picture(2033), StreamOutputType::screen);
    EXPECT_EQ(callsAfterStart(),
              (std::vector<std::string>{"startSession 2000/1000", "append 2000/1000"}));
}

TEST_F(OutputTest, CountsOnlyThePicturesDroppedForAnInputThatIsNotReady) {
    output.didOutputSampleBuffer(picture(1000), StreamOutputType::screen);
    script.ready = false;
    output.didOutputSampleBuffer(picture(1033), StreamOutputType::screen);
    output.didOutputSampleBuffer(picture(1066), StreamOutputType::screen);
    SampleBuffer invalid = picture(1100);
    invalid.valid = false;
    output.didOutputSampleBuffer(invalid, StreamOutputType::screen);       // not a picture to keep
    output.didOutputSampleBuffer(picture(1100), StreamOutputType::audio);  // nor this
    script.ready = true;
    output.didOutputSampleBuffer(picture(1133), StreamOutputType::screen);
    EXPECT_EQ(output.droppedPictures(), 2);
    EXPECT_TRUE(output.markStopped());
    script.ready = false;
    output.didOutputSampleBuffer(picture(1166), StreamOutputType::screen);  // after the stop
    EXPECT_EQ(output.droppedPictures(), 2);
    EXPECT_EQ(callsAfterStart(),
              (std::vector<std::string>{"startSession 1000/1000", "append 1000/1000",
                                        "append 1133/1000"}));
}

}  // namespace
}  // namespace tovik
