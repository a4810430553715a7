#include "core/speakers/sorted_roster.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/speakers/unicode_text.h"

namespace tovik {
namespace {

int mutedRank(const std::optional<bool>& muted) {
    if (!muted) return 0;
    return *muted ? 2 : 1;
}

// Sort keys are made once per entry: normalising inside the comparison would repeat the
// work for every one of the n log n comparisons.
struct RosterKey {
    std::string name;
    std::string role;
    int muted = 0;
    std::size_t index = 0;
};

}  // namespace

std::vector<Participant> sortedRoster(std::vector<Participant> participants) {
    std::vector<RosterKey> keys;
    keys.reserve(participants.size());
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const Participant& p = participants[i];
        keys.push_back({text::canonical(p.name), p.role ? text::canonical(*p.role) : std::string(),
                        mutedRank(p.muted), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const RosterKey& a, const RosterKey& b) {
        if (const int byName = a.name.compare(b.name); byName != 0) return byName < 0;
        if (const int byRole = a.role.compare(b.role); byRole != 0) return byRole < 0;
        return a.muted < b.muted;
    });
    std::vector<Participant> sorted;
    sorted.reserve(participants.size());
    for (const RosterKey& key : keys) sorted.push_back(std::move(participants[key.index]));
    return sorted;
}

std::vector<std::string> uniqueSortedNames(std::vector<std::string> names) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) keys.emplace_back(text::canonical(names[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> unique;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && keys[k].first == keys[k - 1].first) continue;
        unique.push_back(std::move(names[keys[k].second]));
    }
    return unique;
}

}  // namespace tovik
