// The speaker logic that runs on every poll: parsing each Teams tile title, and putting
// a roster of 200 participants in roster order.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/speakers/sorted_roster.h"
#include "core/teams/teams_result.h"
#include "core/teams/teams_tile_title.h"

namespace {

using namespace tovik;

const std::vector<std::string>& sampleTitles() {
    static const std::vector<std::string> titles{
        "Jane Doe, muted, Context menu",
        "Myself video, Ana Lopez (Guest), Unmuted, video is on, Context menu",
        "Doe, John, Share context menu options",
        "Zo\xc3\xab M\xc3\xbcller-\xc3\x85str\xc3\xb6m, muted, context menu",  // non-ASCII name
        "Not a tile at all",
    };
    return titles;
}

void BM_ParseTeamsTile(benchmark::State& state) {
    const std::string& title = sampleTitles()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(title.substr(0, 24));
    for (auto _ : state) benchmark::DoNotOptimize(parseTeamsTile(title));
}
BENCHMARK(BM_ParseTeamsTile)->DenseRange(0, 4);

// 200 participants in a scrambled order; with non-ASCII names when asked, which takes the
// normalising path instead of the ASCII one.
std::vector<Participant> participants(bool nonAscii) {
    std::vector<Participant> roster;
    for (int i = 0; i < 200; ++i) {
        const int n = (i * 7919) % 200;
        std::string name = (n % 2 ? "participant " : "Participant ") + std::to_string(n);
        if (nonAscii && n % 3 == 0) name = "Jose\xcc\x81 " + name;  // decomposed é
        roster.push_back({name, n % 3 == 0 ? std::optional<bool>() : std::optional<bool>(n % 2),
                          n % 5 == 0 ? std::optional<std::string>("guest") : std::nullopt});
    }
    return roster;
}

void BM_SortedRoster200(benchmark::State& state) {
    const std::vector<Participant> roster = participants(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(sortedRoster(roster));
}
BENCHMARK(BM_SortedRoster200)->Arg(0)->Arg(1)->ArgName("nonAscii");

// A whole Teams read of 200 tiles after the walk: parse every title, then assemble.
void BM_TeamsRead200(benchmark::State& state) {
    std::vector<std::string> titles;
    for (const Participant& p : participants(false)) titles.push_back(p.name + ", muted, Context menu");
    for (auto _ : state) {
        std::vector<TeamsTileSnapshot> tiles;
        tiles.reserve(titles.size());
        for (const std::string& title : titles) {
            if (auto parsed = parseTeamsTile(title)) tiles.push_back({*parsed, false, false});
        }
        benchmark::DoNotOptimize(teamsResult(tiles, true));
    }
}
BENCHMARK(BM_TeamsRead200);

}  // namespace

BENCHMARK_MAIN();
