#include "tools/record/speaker_timeline.h"

#include <algorithm>

namespace tovik::record {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string joinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::string SpeakerTimeline::captionText() const { return joinNames(open_); }

SpeakerChanges SpeakerTimeline::poll(std::int64_t timeMs,
                                     const std::vector<std::string>& speaking) {
    if (lastPollMs_) timeMs = std::max(timeMs, *lastPollMs_);
    lastPollMs_ = timeMs;

    std::vector<std::string> next;
    std::vector<std::int64_t> nextSince;
    SpeakerChanges changes;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (contains(speaking, open_[i])) {
            next.push_back(open_[i]);
            nextSince.push_back(openSince_[i]);
        } else if (timeMs > openSince_[i]) {
            changes.ended.push_back({open_[i], openSince_[i], timeMs});
        }
    }
    for (const std::string& name : speaking) {
        if (name.empty() || contains(next, name)) continue;
        next.push_back(name);
        nextSince.push_back(timeMs);
        if (!contains(everSpoke_, name)) everSpoke_.push_back(name);
    }
    if (next != open_) {
        if (!open_.empty() && timeMs > captionSince_) {
            changes.caption = Caption{captionText(), captionSince_, timeMs};
        }
        captionSince_ = timeMs;
    }
    open_ = std::move(next);
    openSince_ = std::move(nextSince);
    return changes;
}

SpeakerChanges SpeakerTimeline::finish(std::int64_t endMs) {
    if (lastPollMs_) endMs = std::max(endMs, *lastPollMs_);
    lastPollMs_ = endMs;
    return closeAll(endMs);
}

SpeakerChanges SpeakerTimeline::closeAll(std::int64_t timeMs) {
    SpeakerChanges changes;
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (timeMs > openSince_[i]) changes.ended.push_back({open_[i], openSince_[i], timeMs});
    }
    if (!open_.empty() && timeMs > captionSince_) {
        changes.caption = Caption{captionText(), captionSince_, timeMs};
    }
    open_.clear();
    openSince_.clear();
    captionSince_ = timeMs;
    return changes;
}

std::optional<Caption> SpeakerTimeline::split() {
    if (open_.empty() || !lastPollMs_ || *lastPollMs_ <= captionSince_) return std::nullopt;
    Caption piece{captionText(), captionSince_, *lastPollMs_};
    captionSince_ = *lastPollMs_;
    return piece;
}

}  // namespace tovik::record
