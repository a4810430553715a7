#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Firefox has no text-leaf objects: the text of a page is only in the Text interface of the
// element that holds it, where each child stands as one U+FFFC. Chromium gives every text
// run a child of role "static" instead, and the readers look for those. This splits an
// element's text into its runs, placed among the children where the text has them.
struct TextRunItem {
    std::optional<std::size_t> child;  // the index of a child, or
    std::string text;                  // a text run (when child is absent)
    bool operator==(const TextRunItem&) const = default;
};

// The element's children and text runs in order. Runs of white space only are left out.
// When the text does not hold one U+FFFC per child (it changed between the two requests),
// the runs come first, then the children.
std::vector<TextRunItem> splitTextRuns(std::string_view text, std::size_t childCount);

}  // namespace tovik
