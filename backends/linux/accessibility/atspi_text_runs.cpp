#include "backends/linux/accessibility/atspi_text_runs.h"

#include <algorithm>

namespace tovik {
namespace {

constexpr std::string_view objectReplacement = "\xEF\xBF\xBC";  // U+FFFC in UTF-8

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

}  // namespace

std::vector<TextRunItem> splitTextRuns(std::string_view text, std::size_t childCount) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t mark = text.find(objectReplacement, start);
        pieces.push_back(text.substr(start, mark == std::string_view::npos ? std::string_view::npos
                                                                           : mark - start));
        if (mark == std::string_view::npos) break;
        start = mark + objectReplacement.size();
    }
    std::vector<TextRunItem> items;
    const bool placed = pieces.size() == childCount + 1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!blank(pieces[i])) items.push_back({std::nullopt, std::string(pieces[i])});
        if (placed && i < childCount) items.push_back({i, {}});
    }
    if (!placed) {
        for (std::size_t i = 0; i < childCount; ++i) items.push_back({i, {}});
    }
    return items;
}

}  // namespace tovik
