#include "core/capture/frame_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace tovik {
namespace {

// Samples whose values are their own absolute indices, so every drain shows exactly
// which samples it got.
std::vector<float> indices(std::int64_t from, std::int64_t count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), static_cast<float>(from));
    return samples;
}

struct Drained {
    DrainResult result;
    std::vector<float> samples;
    std::vector<CaptureAnchor> anchors;
};

Drained drain(FrameBuffer& buffer, std::size_t sampleRoom = 64, std::size_t anchorRoom = 600) {
    Drained d;
    d.samples.resize(sampleRoom);
    d.anchors.resize(anchorRoom);
    d.result = buffer.drainAvailable(d.samples, d.anchors);
    d.samples.resize(static_cast<std::size_t>(d.result.samples));
    d.anchors.resize(static_cast<std::size_t>(d.result.anchors));
    return d;
}

constexpr std::int64_t capacity = 16;

TEST(FrameBuffer, EmptyOrNegativeAppendChangesNothing) {
    FrameBuffer buffer(capacity);
    const float sample = 1.0f;
    buffer.append(&sample, 0, 5.0);
    buffer.append(&sample, -3, 5.0);
    const Drained d = drain(buffer);
    EXPECT_EQ(d.result, (DrainResult{0, 0, 0}));
}

TEST(FrameBuffer, ExactlyFullRingDrainsWhole) {
    FrameBuffer buffer(capacity);
    buffer.append(indices(0, capacity).data(), capacity, std::nullopt);
    const Drained d = drain(buffer);
    EXPECT_EQ(d.result, (DrainResult{capacity, 0, 0}));
    EXPECT_EQ(d.samples, indices(0, capacity));
    EXPECT_EQ(drain(buffer).result, (DrainResult{0, capacity, 0}));
}

TEST(FrameBuffer, BlockLargerThanRingKeepsItsNewestSamples) {
    FrameBuffer buffer(capacity);
    buffer.append(indices(0, capacity + 10).data(), capacity + 10, 123.0);
    const Drained d = drain(buffer);
    EXPECT_EQ(d.result, (DrainResult{capacity, 10, 1}));
    EXPECT_EQ(d.samples, indices(10, capacity));
    EXPECT_EQ(d.anchors[0], (CaptureAnchor{0, 123.0}));
    // `written` counts the skipped samples too.
    EXPECT_EQ(drain(buffer).result.firstIndex, capacity + 10);
}

TEST(FrameBuffer, OverflowOverwritesOldestAndShowsAsGap) {
    FrameBuffer buffer(capacity);
    buffer.append(indices(0, capacity).data(), capacity, std::nullopt);
    buffer.append(indices(capacity, 3).data(), 3, std::nullopt);
    const Drained d = drain(buffer);
    EXPECT_EQ(d.result, (DrainResult{capacity, 3, 0}));
    EXPECT_EQ(d.samples, indices(3, capacity));
}

TEST(FrameBuffer, ShortDrainTakesOldestAndNextContinuesAcrossWrap) {
    FrameBuffer buffer(capacity);
    buffer.append(indices(0, 10).data(), 10, std::nullopt);
    EXPECT_EQ(drain(buffer, 10).samples, indices(0, 10));
    // Head and tail now sit at slot 10: the next 12 samples wrap around the end.
    buffer.append(indices(10, 12).data(), 12, std::nullopt);
    const Drained first = drain(buffer, 5);
    EXPECT_EQ(first.result, (DrainResult{5, 10, 0}));
    EXPECT_EQ(first.samples, indices(10, 5));
    const Drained rest = drain(buffer);
    EXPECT_EQ(rest.result, (DrainResult{7, 15, 0}));
    EXPECT_EQ(rest.samples, indices(15, 7));
}

TEST(FrameBuffer, AnchorsMarkEachTimedBlocksFirstSampleAndKeepTheNewest) {
    FrameBuffer buffer(capacity);
    const float sample = 0.0f;
    for (int i = 0; i < 513; ++i) buffer.append(&sample, 1, 1000.0 + i);
    buffer.append(&sample, 1, std::nullopt);  // untimed blocks add no anchor
    Drained d = drain(buffer);
    ASSERT_EQ(d.result.anchors, 512);
    for (std::int64_t k = 0; k < 512; ++k) {
        EXPECT_EQ(d.anchors[static_cast<std::size_t>(k)],
                  (CaptureAnchor{k + 1, 1001.0 + static_cast<double>(k)}));
    }
    EXPECT_EQ(drain(buffer).result.anchors, 0);
}

TEST(FrameBuffer, ShortAnchorDrainContinuesWhereItStopped) {
    FrameBuffer buffer(capacity);
    const std::vector<float> block = indices(0, 4);
    for (int i = 0; i < 3; ++i) buffer.append(block.data(), 4, 10.0 * i);
    Drained first = drain(buffer, 64, 2);
    EXPECT_EQ(first.anchors, (std::vector<CaptureAnchor>{{0, 0.0}, {4, 10.0}}));
    EXPECT_EQ(drain(buffer).anchors, (std::vector<CaptureAnchor>{{8, 20.0}}));
}

// A producer thread appends blocks while the main thread drains: every drained sample is
// the one its absolute index names, and indices never run backwards.
TEST(FrameBuffer, ProducerAndConsumerOnTwoThreads) {
    constexpr std::int64_t total = 1 << 20;  // float-exact indices
    constexpr std::int64_t block = 97;
    FrameBuffer buffer(4096);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> samples(block);
        for (std::int64_t start = 0; start < total; start += block) {
            const std::int64_t n = std::min(block, total - start);
            std::iota(samples.begin(), samples.begin() + n, static_cast<float>(start));
            buffer.append(samples.data(), n, static_cast<double>(start));
        }
        done = true;
    });
    std::vector<float> samples(4096);
    std::vector<CaptureAnchor> anchors(512);
    std::int64_t nextIndex = 0;
    bool finished = false;
    while (!finished) {
        finished = done.load();
        const DrainResult r = buffer.drainAvailable(samples, anchors);
        ASSERT_GE(r.firstIndex, nextIndex);
        for (std::int64_t k = 0; k < r.samples; ++k) {
            ASSERT_EQ(samples[static_cast<std::size_t>(k)], static_cast<float>(r.firstIndex + k));
        }
        for (std::int64_t k = 0; k < r.anchors; ++k) {
            const CaptureAnchor& a = anchors[static_cast<std::size_t>(k)];
            ASSERT_EQ(a.ms, static_cast<double>(a.index));
        }
        nextIndex = r.firstIndex + r.samples;
    }
    producer.join();
    EXPECT_EQ(nextIndex, total);
}

struct CountingWakeup : Wakeup {
    int raised = 0;
    void raise() override { ++raised; }
    void wait(std::uint32_t) override {}
};

TEST(FrameBuffer, ArmedWakeupIsRaisedOnceByTheAppendThatReachesTheThreshold) {
    CountingWakeup wakeup;
    FrameBuffer buffer(100, 8, &wakeup);
    buffer.append(indices(0, 10).data(), 10, std::nullopt);
    EXPECT_EQ(wakeup.raised, 0);  // nothing armed
    EXPECT_TRUE(buffer.armWakeup(10));  // already there: the caller need not wait
    EXPECT_FALSE(buffer.armWakeup(25));
    buffer.append(indices(10, 10).data(), 10, std::nullopt);
    EXPECT_EQ(wakeup.raised, 0);
    buffer.append(indices(20, 5).data(), 5, std::nullopt);
    EXPECT_EQ(wakeup.raised, 1);
    buffer.append(indices(25, 5).data(), 5, std::nullopt);
    EXPECT_EQ(wakeup.raised, 1);  // disarmed by the raise
    (void)drain(buffer);
    EXPECT_FALSE(buffer.armWakeup(4));
    EXPECT_FALSE(buffer.armWakeup(6));  // the later threshold replaces the earlier one
    buffer.append(indices(30, 5).data(), 5, std::nullopt);
    EXPECT_EQ(wakeup.raised, 1);
    buffer.append(indices(35, 1).data(), 1, std::nullopt);
    EXPECT_EQ(wakeup.raised, 2);
    // A full ring holds at most its capacity: a threshold above it is met by a full ring.
    (void)drain(buffer);
    EXPECT_FALSE(buffer.armWakeup(100));
    buffer.append(indices(36, 150).data(), 150, std::nullopt);
    EXPECT_EQ(wakeup.raised, 3);
}

}  // namespace
}  // namespace tovik
