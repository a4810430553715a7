#include "backends/linux/accessibility/atspi_node_cache.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using Clock = AtspiNodeCache::Clock;
using std::chrono::seconds;

const std::string app = ":1.5";

class NodeCacheTest : public testing::Test {
protected:
    // Stores a name for `path` as fetched in the current poll.
    void fetchName(const std::string& path) {
        AtspiNode& node = cache.node(app, path);
        node.name = std::string(1, 'n');
        node.textsStamp = cache.stampNow(path);
    }
    bool nameValid(const std::string& path) { return cache.valid(cache.node(app, path).textsStamp); }

    AtspiNodeCache cache;
    Clock::time_point start = Clock::now();
};

TEST_F(NodeCacheTest, ValuesLastBeyondTheirPollOnlyOnceEventsAreReliable) {
    cache.setEventsReliableSince(start + seconds(1));
    cache.beginPoll(1, start);
    fetchName("/early");
    EXPECT_TRUE(nameValid("/early"));  // in its own poll, always
    cache.beginPoll(2, start + seconds(2));
    EXPECT_FALSE(nameValid("/early"));  // fetched before events were reliable
    fetchName("/late");
    cache.beginPoll(3, start + seconds(3));
    EXPECT_TRUE(nameValid("/late"));
    cache.beginPoll(4, start + seconds(2 + 41));
    EXPECT_FALSE(nameValid("/late"));  // expired, however quiet the application was

    cache.setEventsReliableSince(std::nullopt);  // no event registration at all
    fetchName("/unwatched");
    cache.beginPoll(5, start + seconds(44));
    EXPECT_FALSE(nameValid("/unwatched"));
}

TEST_F(NodeCacheTest, ChangeEventsDropTheValueTheyConcern) {
    cache.setEventsReliableSince(start);
    cache.beginPoll(1, start);
    AtspiNode& node = cache.node(app, "/tile");
    node.role = 34;
    node.childrenStamp = cache.stampNow("/tile");
    fetchName("/tile");
    fetchName("/other");

    cache.propertyChanged(app, "/tile", "accessible-name");
    EXPECT_FALSE(nameValid("/tile"));
    EXPECT_TRUE(nameValid("/other"));
    EXPECT_TRUE(cache.valid(cache.node(app, "/tile").childrenStamp));
    cache.childrenChanged(app, "/tile");
    EXPECT_FALSE(cache.valid(cache.node(app, "/tile").childrenStamp));
    cache.propertyChanged(app, "/tile", "accessible-role");
    EXPECT_FALSE(cache.node(app, "/tile").role.has_value());

    // Events of other applications and of unknown objects change nothing and add nothing.
    cache.propertyChanged(":1.9", "/other", "accessible-name");
    cache.childrenChanged(app, "/unknown");
    EXPECT_TRUE(nameValid("/other"));
    EXPECT_EQ(cache.find(app, "/unknown"), nullptr);
}

TEST_F(NodeCacheTest, ObjectsNoPollTouchesAreDropped) {
    cache.beginPoll(10, start);
    cache.node(app, "/kept");
    cache.node(app, "/idle");
    for (std::uint64_t poll = 11; poll <= 10 + AtspiNodeCache::idlePollsBeforeDrop + 10; ++poll) {
        cache.beginPoll(poll, start);
        cache.node(app, "/kept");
    }
    EXPECT_NE(cache.find(app, "/kept"), nullptr);
    EXPECT_EQ(cache.find(app, "/idle"), nullptr);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace tovik
