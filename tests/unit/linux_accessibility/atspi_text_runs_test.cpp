#include "backends/linux/accessibility/atspi_text_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

const std::string child = "\xEF\xBF\xBC";  // U+FFFC: where a child stands in the text

TextRunItem run(std::string text) { return {std::nullopt, std::move(text)}; }
TextRunItem object(std::size_t index) { return {index, {}}; }

struct Case {
    const char* name;
    std::string text;
    std::size_t children;
    std::vector<TextRunItem> items;
};

TEST(TextRuns, PlaceTheRunsOfAnElementsTextAmongItsChildren) {
    const Case cases[] = {
        {"a name alone", "Tova Kim", 0, {run("Tova Kim")}},
        {"no text at all", "", 0, {}},
        {"children only, between blanks", child + " " + child + "\n", 2, {object(0), object(1)}},
        {"a name before an icon", "Ben Ito" + child, 1, {run("Ben Ito"), object(0)}},
        {"runs between children", child + "Others might see more" + child + " later ", 2,
         {object(0), run("Others might see more"), object(1), run(" later ")}},
        {"not one mark per child: runs first", "Ana" + child, 3,
         {run("Ana"), object(0), object(1), object(2)}},
        {"more marks than children", child + child + "x", 1, {run("x"), object(0)}},
        {"text of other scripts is kept whole", "Zo\xC3\xAB \xE6\x9D\x8E" + child, 1,
         {run("Zo\xC3\xAB \xE6\x9D\x8E"), object(0)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitTextRuns(c.text, c.children), c.items) << c.name;
    }
}

}  // namespace
}  // namespace tovik
