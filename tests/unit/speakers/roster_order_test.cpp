#include "core/speakers/sorted_roster.h"

#include <gtest/gtest.h>

#include "tests/unit/speakers/printers.h"

#include <optional>
#include <string>
#include <vector>

using namespace tovik;

namespace {

Participant person(std::string name, std::optional<bool> muted = std::nullopt,
                   std::optional<std::string> role = std::nullopt) {
    return {std::move(name), muted, std::move(role)};
}

std::vector<std::string> namesOf(const std::vector<Participant>& roster) {
    std::vector<std::string> names;
    for (const auto& p : roster) names.push_back(p.name);
    return names;
}

const std::string joseComposed = "Jos\xc3\xa9";
const std::string joseDecomposed = "Jose\xcc\x81";

}  // namespace

TEST(SortedRoster, OrdersByNameThenRoleThenMicrophone) {
    struct Case {
        const char* what;
        std::vector<Participant> input;
        std::vector<Participant> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {person("Ann", true)}, {person("Ann", true)}},
        {"case-sensitive code point order",
         {person("bob"), person("alice"), person("Alice"), person("Zed")},
         {person("Alice"), person("Zed"), person("alice"), person("bob")}},
        {"no role before a role",
         {person("Sam", std::nullopt, "guest"), person("Sam")},
         {person("Sam"), person("Sam", std::nullopt, "guest")}},
        {"role order", {person("Sam", false, "self"), person("Sam", true, "guest")},
         {person("Sam", true, "guest"), person("Sam", false, "self")}},
        {"unmuted before muted", {person("Sam", true), person("Sam", false)},
         {person("Sam", false), person("Sam", true)}},
        {"unknown before unmuted", {person("Sam", false), person("Sam")},
         {person("Sam"), person("Sam", false)}},
        {"é sorts after z whichever way it is written",
         {person(joseDecomposed), person("Josz"), person("Jose")},
         {person("Jose"), person("Josz"), person(joseComposed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sortedRoster(c.input), c.expected);
    }
}

TEST(SortedRoster, EqualEntriesKeepTheirInputOrder) {
    // Composed and decomposed spellings are the same name: the sort must not reorder them,
    // and each keeps its own spelling.
    const auto sorted = sortedRoster({person("b"), person(joseDecomposed), person("a"),
                                      person(joseComposed), person(joseDecomposed)});
    EXPECT_EQ(namesOf(sorted),
              (std::vector<std::string>{joseDecomposed, joseComposed, joseDecomposed, "a", "b"}));
}

TEST(Participant, EqualityIsCanonical) {
    EXPECT_EQ(person(joseComposed, true, "guest"), person(joseDecomposed, true, "guest"));
    EXPECT_NE(person("Ann", true), person("Ann", false));
    EXPECT_NE(person("Ann"), person("Ann", std::nullopt, ""));
    EXPECT_NE(person("Ann"), person("ann"));
}

TEST(UniqueSortedNames, RemovesEquivalentDuplicatesAndSorts) {
    EXPECT_EQ(uniqueSortedNames({"bob", "Ann", "Ann", "ann"}),
              (std::vector<std::string>{"Ann", "ann", "bob"}));
    EXPECT_EQ(uniqueSortedNames({"Zoe", joseDecomposed, "Jose", joseComposed}),
              (std::vector<std::string>{"Jose", joseDecomposed, "Zoe"}));
    EXPECT_TRUE(uniqueSortedNames({}).empty());
}
