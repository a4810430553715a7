#include "core/teams/teams_result.h"

#include <gtest/gtest.h>

#include "tests/unit/speakers/printers.h"

#include "core/teams/self_tile_memory.h"

using namespace tovik;

namespace {

TeamsTileSnapshot snapshot(std::string name, bool speaking, bool isSelf = false,
                           std::optional<bool> muted = std::nullopt,
                           std::optional<std::string> role = std::nullopt) {
    return {TeamsTileTitle{std::move(name), muted, std::move(role), false}, isSelf, speaking};
}

}  // namespace

TEST(SelfTileMemory, RemembersThePrefixedElement) {
    SelfTileMemory<int> memory;
    EXPECT_FALSE(memory.isSelf(1, false));  // nothing remembered yet
    EXPECT_TRUE(memory.isSelf(1, true));
    EXPECT_TRUE(memory.isSelf(1, false));
    EXPECT_FALSE(memory.isSelf(2, false));
    EXPECT_TRUE(memory.isSelf(2, true));  // the memory moves to the newly prefixed element
    EXPECT_FALSE(memory.isSelf(1, false));
    EXPECT_TRUE(memory.isSelf(2, false));
    memory.reset();
    EXPECT_FALSE(memory.isSelf(2, false));
}

TEST(TeamsResult, NoTilesGiveNoRosterEvenWhenComplete) {
    const ReaderResult result = teamsResult({}, true);
    EXPECT_EQ(result, ReaderResult{});
    EXPECT_TRUE(result.layoutRecognised);
    EXPECT_FALSE(result.roster.has_value());
}

TEST(TeamsResult, SpeakersAreUniqueSortedAndLeaveTheUserOut) {
    const ReaderResult result = teamsResult(
        {
            snapshot("bob", true),
            snapshot("Ann", true, false, true),
            snapshot("Ann", true, false, false),
            snapshot("Me", true, true, false, "guest"),
            snapshot("Cy", false),
        },
        true);
    EXPECT_EQ(result.speaking, (std::vector<std::string>{"Ann", "bob"}));
    EXPECT_TRUE(result.selfExcluded);
    EXPECT_TRUE(result.layoutRecognised);
    // Equal names stay separate entries; the self role replaces the guest role.
    EXPECT_EQ(result.roster, (std::vector<Participant>{
                                 {"Ann", false, std::nullopt},
                                 {"Ann", true, std::nullopt},
                                 {"Cy", std::nullopt, std::nullopt},
                                 {"Me", false, "self"},
                                 {"bob", std::nullopt, std::nullopt},
                             }));
}

TEST(TeamsResult, IncompleteReadHasNoRosterButEverythingElse) {
    const std::vector<TeamsTileSnapshot> tiles{snapshot("Ann", true), snapshot("Me", false, true),
                                               snapshot("Bo", false, false, true, "guest")};
    const ReaderResult complete = teamsResult(tiles, true);
    ReaderResult partial = teamsResult(tiles, false);
    EXPECT_FALSE(partial.roster.has_value());
    EXPECT_EQ(partial.speaking, (std::vector<std::string>{"Ann"}));
    EXPECT_TRUE(partial.selfExcluded);
    partial.roster = complete.roster;
    EXPECT_EQ(partial, complete);
    EXPECT_EQ(complete.roster->back(), (Participant{"Me", std::nullopt, "self"}));
    EXPECT_FALSE(teamsResult({snapshot("Ann", true)}, true).selfExcluded);
}
