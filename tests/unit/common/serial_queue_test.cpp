#include "core/common/serial_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

TEST(SerialQueue, RunsTasksInSubmissionOrderAndSyncWaitsForEarlierOnes) {
    std::vector<int> seen;
    SerialQueue queue("test");
    for (int i = 0; i < 100; ++i) queue.async([&seen, i] { seen.push_back(i); });
    std::size_t countAtSync = 0;
    queue.sync([&] { countAtSync = seen.size(); });
    EXPECT_EQ(countAtSync, 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(SerialQueue, DestructorRunsWhatIsStillQueued) {
    int ran = 0;
    {
        SerialQueue queue("test");
        for (int i = 0; i < 10; ++i) queue.async([&ran] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(SerialQueue, IsCurrentOnlyOnItsWorker) {
    SerialQueue queue("test");
    EXPECT_FALSE(queue.isCurrent());
    bool inside = false;
    queue.sync([&] { inside = queue.isCurrent(); });
    EXPECT_TRUE(inside);
}

}  // namespace
}  // namespace tovik
