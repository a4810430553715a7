// Arbitrary bytes as the standard error of both helpers, through what tovik-record does
// with each line: the events file's line, the helpers' states, the speaker polls on the
// recording's time line with their WebVTT cues and subtitle samples, and the explanation
// of how a helper ended. Even lines come from tovik-audio-tap, odd ones from
// tovik-window-tap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/inspect/json_line.h"
#include "tools/inspect/line_reader.h"
#include "tools/record/audio_tap_state.h"
#include "tools/record/event_journal.h"
#include "tools/record/helper_failure.h"
#include "tools/record/mov_text.h"
#include "tools/record/speaker_timeline.h"
#include "tools/record/web_vtt.h"
#include "tools/record/window_tap_state.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// When the recording began, in Unix milliseconds.
constexpr std::int64_t originMs = 1'765'000'000'000;

void checkChanges(const tovik::record::SpeakerChanges& changes) {
    using namespace tovik::record;
    for (const SpeakerSpan& span : changes.ended) {
        check(span.endMs > span.startMs && !span.name.empty());
        const std::string cue = webVttCue(span.startMs, span.endMs, span.name);
        // The times, one line of text, a blank line: nothing in a name ends a cue early.
        check(cue.size() >= 2 && cue.ends_with("\n\n"));
        check(std::count(cue.begin(), cue.end(), '\n') == 3);
        check(cue.find('<') == std::string::npos);
    }
    if (changes.caption) {
        check(changes.caption->endMs > changes.caption->startMs);
        const auto sample = movTextSample(changes.caption->text);
        check(sample.size() >= 2 && sample.size() == 2 + (std::size_t{sample[0]} << 8 | sample[1]));
    }
}

void checkExplanation(const std::optional<tovik::record::Explanation>& why) {
    if (why) check(!why->what.empty() && !why->advice.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovik::record;
    if (size == 0) return 0;
    // The first byte: how the helpers ended.
    const HelperExit exit = data[0] & 0x80 ? HelperExit{std::nullopt, data[0] & 0x1F}
                                           : HelperExit{data[0] & 0x7, std::nullopt};
    const bool stopAsked = (data[0] & 0x40) != 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    tovik::inspect::LineReader reader(in, 4096);

    AudioTapState audio;
    WindowTapState window;
    SpeakerTimeline timeline;
    std::string text;
    bool terminated = false;
    for (std::uint64_t number = 0;; ++number) {
        const auto status = reader.next(text, terminated);
        if (status == tovik::inspect::LineReader::Status::end ||
            status == tovik::inspect::LineReader::Status::error) {
            break;
        }
        if (status != tovik::inspect::LineReader::Status::line) continue;
        const bool fromWindowTap = number % 2 == 1;
        const std::string journal =
            journalLine(originMs, fromWindowTap ? "tovik-window-tap" : "tovik-audio-tap", text);
        check(journal.ends_with("\n") && journal.find('\n') == journal.size() - 1);
        check(!nlohmann::json::parse(journal, nullptr, false).is_discarded());

        nlohmann::json object;
        if (!terminated || tovik::inspect::parseCompactObject(text, object)) continue;
        if (fromWindowTap) {
            window.addLine(object);
        } else if (audio.addLine(object) == AudioTapState::Change::speakerPoll) {
            const SpeakerPoll& poll = *audio.lastPoll();
            // Placed on the recording's time line as the recording does.
            checkChanges(timeline.poll(poll.t - originMs, poll.speaking));
            if (const auto piece = timeline.split()) {
                check(piece->endMs > piece->startMs);
            }
        }
    }
    checkChanges(timeline.finish(0));
    checkExplanation(explainAudioTapEnd(audio.failure(), exit, stopAsked));
    checkExplanation(explainWindowTapEnd(window.failure(), exit, stopAsked));
    return 0;
}
