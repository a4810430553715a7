#include "core/window/event_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "backends/fake/window/memory_byte_sink.h"

namespace tovik {
namespace {

TEST(EventLineTest, CompactObjectOfTextValuesEndingInOneLineFeed) {
    struct Case {
        const char* name;
        std::string event;
        EventFields fields;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"no fields", "no-displays", {}, {{"event", "no-displays"}}},
        {"numbers stay text",
         "stopped",
         {{"segments", "12"}},
         {{"event", "stopped"}, {"segments", "12"}}},
        {"the name replaces an event field",
         "paused",
         {{"event", "x"}, {"app", "Zoë \"Notes\""}},
         {{"event", "paused"}, {"app", "Zoë \"Notes\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = eventLine(c.event, c.fields);
        ASSERT_TRUE(line.has_value());
        ASSERT_FALSE(line->empty());
        EXPECT_EQ(line->back(), '\n');
        std::string body = line->substr(0, line->size() - 1);
        EXPECT_EQ(body.find('\n'), std::string::npos);
        EXPECT_EQ(body, c.expected.dump());  // compact: no added white space
        EXPECT_EQ(nlohmann::json::parse(body), c.expected);
    }
}

TEST(EventLineTest, TextThatIsNotUtf8WritesNothing) {
    fake_window::MemoryByteSink err;
    EXPECT_FALSE(eventLine("capturing", {{"app", "bad \xff name"}}).has_value());
    emit(err, "capturing", {{"app", "bad \xff name"}});
    EXPECT_TRUE(err.writes().empty());
    emit(err, "capturing", {{"app", "good"}});
    ASSERT_EQ(err.writes().size(), 1u);  // one write per line
    EXPECT_EQ(err.text(), "{\"app\":\"good\",\"event\":\"capturing\"}\n");
}

}  // namespace
}  // namespace tovik
