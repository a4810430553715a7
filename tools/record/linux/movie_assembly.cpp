#include "tools/record/linux/movie_assembly.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
}

#include "tools/record/web_vtt.h"

namespace tovik::record {

MovieAssembly::MovieAssembly(std::int64_t originMs, OutputFiles& files, bool speakers)
    : originMs_(originMs), files_(files), speakers_(speakers), timing_(originMs) {
    auto created = AacEncoder::create();
    if (auto* encoder = std::get_if<std::unique_ptr<AacEncoder>>(&created)) {
        encoder_ = std::move(*encoder);
        placement_.emplace(originMs, encoder_->primingSamples());
    } else {
        note("The sound cannot be encoded: " + std::get<std::string>(created) + ".");
    }
    if (speakers_) files_.speakers.append(webVttHeader());
}

void MovieAssembly::note(std::string text) { notes_.push_back(std::move(text)); }

std::vector<std::string> MovieAssembly::takeNotes() {
    std::vector<std::string> taken;
    taken.swap(notes_);
    return taken;
}

bool MovieAssembly::failWith(std::string text) {
    if (problem_.empty()) problem_ = std::move(text);
    return false;
}

void MovieAssembly::addAudioFrame(const inspect::AudioFrame& frame) {
    if (!encoder_ || !frame.captureMs || !problem_.empty()) return;
    if (begun() && !writer_->hasAudio()) return;  // the file began without sound
    const FramePlacement placement = placement_->place(*frame.captureMs, frame.samples.size());
    ++audioFrames_;
    encoded_.clear();
    bool encoded =
        encoder_->addSilence(placement.silenceBefore, encoded_) &&
        encoder_->add(std::span<const float>(frame.samples).subspan(placement.skip), encoded_);
    if (!encoded) {
        failWith(encoder_->error());
        return;
    }
    writeAudio(encoded_);
}

void MovieAssembly::writeAudio(std::vector<PacketPtr>& packets) {
    for (PacketPtr& packet : packets) {
        if (!writer_) {
            pending_.emplace_back(std::move(packet));
        } else if (writer_->hasAudio() && !writer_->writeAudio(packet.get())) {
            failWith(writer_->error());
        }
    }
    packets.clear();
}

void MovieAssembly::addSegment(inspect::SegmentRecord record) {
    if (videoBroken_ || !problem_.empty()) return;
    if (record.type == inspect::segmentTypeInit) {
        if (demuxer_) return;  // one initialization segment per run
        auto created = SegmentDemuxer::create(record.payload);
        if (auto* demuxer = std::get_if<std::unique_ptr<SegmentDemuxer>>(&created)) {
            demuxer_ = std::move(*demuxer);
        } else {
            videoBroken_ = true;
            note("The window tap's video cannot be read (" + std::get<std::string>(created) +
                 "); the recording has no video.");
        }
        return;
    }
    if (!demuxer_ || (begun() && !writer_->hasVideo())) return;
    auto read = demuxer_->pictures(std::move(record.payload));
    if (auto* problem = std::get_if<std::string>(&read)) {
        note("A video segment of the window tap (number " + std::to_string(record.sequence) +
             ") cannot be read (" + *problem + "); its pictures are left out.");
        return;
    }
    auto& pictures = std::get<std::vector<SegmentPicture>>(read);
    if (pictures.empty()) return;
    double firstPts = pictures.front().ptsMs;
    for (const SegmentPicture& picture : pictures) firstPts = std::min(firstPts, picture.ptsMs);
    timing_.beginSegment(record.wallClockMs, firstPts);
    for (SegmentPicture& picture : pictures) {
        const std::int64_t time = timing_.place(picture.ptsMs);
        ++pictures_;
        if (auto released = held_.push(std::move(picture.packet), time)) {
            writeVideo(std::move(*released));
        }
    }
    // The picture held back keeps a copy of its own bytes rather than the whole segment.
    if (PacketPtr* held = held_.held()) av_packet_make_writable(held->get());
    // A fragment ends after every segment, so the muxer keeps at most one in memory.
    segmentWritten_ = begun();
}

void MovieAssembly::writeVideo(HoldOneBack<PacketPtr>::Released released) {
    if (!writer_) {
        pending_.emplace_back(
            PendingVideo{std::move(released.item), released.timeMs, released.durationMs});
    } else if (writer_->hasVideo() &&
               !writer_->writeVideo(released.item.get(), released.timeMs, released.durationMs)) {
        failWith(writer_->error());
    }
}

void MovieAssembly::addSpeakerPoll(const SpeakerPoll& poll) {
    if (!speakers_ || audioEnded_) return;
    writeSpeakerChanges(speakerTimeline_.poll(fileMs(poll.t), poll.speaking));
}

void MovieAssembly::writeSpeakerChanges(const SpeakerChanges& changes) {
    for (const SpeakerSpan& span : changes.ended) {
        files_.speakers.append(webVttCue(span.startMs, span.endMs, span.name));
    }
    if (changes.caption) writeCaption(*changes.caption);
}

void MovieAssembly::writeCaption(const Caption& caption) {
    Caption shown = caption;
    shown.startMs = std::max<std::int64_t>(shown.startMs, 0);
    if (shown.endMs <= shown.startMs) return;
    if (!writer_) {
        pending_.emplace_back(std::move(shown));
    } else if (writer_->hasCaptions() && !writer_->writeCaption(shown)) {
        failWith(writer_->error());
    }
}

void MovieAssembly::audioTapEnded(std::int64_t atMs) {
    if (audioEnded_) return;
    if (speakers_) writeSpeakerChanges(speakerTimeline_.finish(fileMs(atMs)));
    audioEnded_ = true;
}

bool MovieAssembly::begin(bool audio) {
    if (writer_) return true;
    MovieTracks tracks;
    if (demuxer_ && !videoBroken_) tracks.video = demuxer_->parameters();
    if (audio && encoder_) tracks.audio = encoder_->parameters();
    tracks.captions = speakers_ && tracks.audio;
    if (!tracks.video && !tracks.audio) return true;  // nothing to write (yet)
    auto opened = MovieWriter::open(files_.movie, tracks);
    if (auto* problem = std::get_if<std::string>(&opened)) return failWith(*problem);
    writer_ = std::move(std::get<std::unique_ptr<MovieWriter>>(opened));
    std::vector<Pending> pending;
    pending.swap(pending_);
    for (Pending& item : pending) {
        if (auto* video = std::get_if<PendingVideo>(&item)) {
            writeVideo({std::move(video->packet), video->timeMs, video->durationMs});
        } else if (auto* packet = std::get_if<PacketPtr>(&item)) {
            std::vector<PacketPtr> one;
            one.push_back(std::move(*packet));
            writeAudio(one);
        } else {
            writeCaption(std::get<Caption>(item));
        }
    }
    return problem_.empty();
}

bool MovieAssembly::advance(std::int64_t nowMs) {
    if (!problem_.empty()) return false;
    if (audioEnded_ && encoder_ && begun() && writer_->hasAudio()) {
        encoded_.clear();
        if (!encoder_->addSilence(placement_->fillTo(nowMs), encoded_))
            return failWith(encoder_->error());
        writeAudio(encoded_);
    }
    if (!begun()) return problem_.empty();
    if (!lastCutMs_) lastCutMs_ = nowMs;
    if (!segmentWritten_ && nowMs - *lastCutMs_ < fragmentMs) return problem_.empty();
    lastCutMs_ = nowMs;
    segmentWritten_ = false;
    if (auto piece = speakerTimeline_.split()) writeCaption(*piece);
    if (!writer_->cut()) return failWith(writer_->error());
    files_.speakers.sync();
    files_.events.sync();
    return problem_.empty();
}

bool MovieAssembly::finish(std::optional<std::int64_t> stopMs) {
    std::optional<double> audioEnd;
    if (placement_ && audioFrames_ > 0)
        audioEnd = placement_->endMs() - static_cast<double>(originMs_);
    std::optional<double> videoEnd;
    if (held_.heldTime()) videoEnd = static_cast<double>(*held_.heldTime());
    const std::optional<std::int64_t> end = recordingEnd(
        stopMs ? std::optional<std::int64_t>(fileMs(*stopMs)) : std::nullopt, audioEnd, videoEnd);
    durationMs_ = end.value_or(0);

    if (speakers_) writeSpeakerChanges(speakerTimeline_.finish(durationMs_));
    if (!begun()) begin(audioFrames_ > 0);
    if (begun() && writer_->hasCaptions() && !writer_->endCaptions(durationMs_)) {
        failWith(writer_->error());
    }
    if (auto released = held_.release(durationMs_)) writeVideo(std::move(*released));
    if (begun() && writer_->hasAudio() && problem_.empty()) {
        encoded_.clear();
        const bool encoded =
            encoder_->addSilence(placement_->fillTo(originMs_ + durationMs_), encoded_) &&
            encoder_->finish(encoded_);
        if (!encoded) failWith(encoder_->error());
        writeAudio(encoded_);
    }
    files_.speakers.sync();
    if (!begun()) return problem_.empty();
    if (problem_.empty() && !writer_->finish()) failWith(writer_->error());
    return problem_.empty();
}

RecordingSummary MovieAssembly::summary() const {
    RecordingSummary summary;
    summary.video = begun() && writer_->hasVideo() && pictures_ > 0;
    summary.audio = begun() && writer_->hasAudio();
    summary.captions = begun() && writer_->hasCaptions() && !speakerTimeline_.everSpoke().empty();
    summary.durationMs = durationMs_;
    summary.bytes = bytesWritten();
    summary.pictures = pictures_;
    summary.audioFrames = audioFrames_;
    if (placement_) summary.placement = placement_->counts();
    summary.speakers = speakerTimeline_.everSpoke();
    return summary;
}

}  // namespace tovik::record
