#include "backends/linux/accessibility/class_readiness.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using namespace std::chrono_literals;

// A fresh Firefox answers its first requests for page content without class attributes:
// its pages count as readable only once classes have been coming for the settling time.
TEST(ClassReadiness, TrustsClassesOnlyAfterTheyHaveComeForTheSettlingTime) {
    const ClassReadiness::Clock::time_point start{};
    ClassReadiness readiness;
    EXPECT_FALSE(readiness.ready(start));
    readiness.observed(false, start);  // the first answers: no class anywhere
    EXPECT_FALSE(readiness.ready(start + 5s));
    readiness.observed(true, start + 6s);  // some class came: others may still be missing
    EXPECT_FALSE(readiness.ready(start + 6s));
    EXPECT_FALSE(readiness.ready(start + 6s + ClassReadiness::settling - 1ms));
    // A later batch without any class (a page without classes) changes nothing.
    readiness.observed(false, start + 6s + 500ms);
    EXPECT_TRUE(readiness.ready(start + 6s + ClassReadiness::settling));
    EXPECT_TRUE(readiness.ready(start + 60s));
}

}  // namespace
}  // namespace tovik
