#include "tools/record/linux/movie_assembly.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
}

#include "tools/record/web_vtt.h"

namespace tovik::record {

MovieAssembly::MovieAssembly(std::int64_t originMs, OutputFiles& files, bool speakers,
                             bool microphone)
    : originMs_(originMs),
      files_(files),
      speakers_(speakers),
      microphone_(microphone),
      timing_(originMs) {
    for (const Sound sound : {others, meeting, you}) {
        if (sound != others && !microphone_) continue;
        auto created = AacEncoder::create();
        auto* encoder = std::get_if<std::unique_ptr<AacEncoder>>(&created);
        if (!encoder) {
            note("The sound cannot be encoded: " + std::get<std::string>(created) + ".");
            microphone_ = false;
            break;
        }
        SoundTrack& track = tracks_[sound];
        track.encoder = std::move(*encoder);
        if (sound != meeting) track.placement.emplace(originMs, track.encoder->primingSamples());
    }
    if (microphone_) echo_ = std::make_unique<echo::EchoRemover>();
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
    SoundTrack& track = tracks_[others];
    if (!track.encoder || !frame.captureMs || !problem_.empty()) return;
    if (begun() && !writer_->hasAudio()) return;  // the file began without sound
    const FramePlacement placement = track.placement->place(*frame.captureMs, frame.samples.size());
    ++audioFrames_;
    if (!encode(others, placement.silenceBefore,
                fadedIn(others, placement,
                        std::span<const float>(frame.samples).subspan(placement.skip)))) {
        return;
    }
    if (echo_) {
        echo_->addReference(*frame.captureMs, frame.samples);
        placeCleaned();
    }
    encodeMix(false);
}

void MovieAssembly::addMicrophoneFrame(const inspect::AudioFrame& frame) {
    if (!echo_ || !frame.captureMs || !problem_.empty() || microphoneEnded_) return;
    echo_->addMicrophone(*frame.captureMs, frame.samples);
    placeCleaned();
    encodeMix(false);
}

// The microphone's frames that the echo remover has cleaned (flush: all it holds): placed on
// the wall clock by their capture times into "You", and their voice into the speakers.
void MovieAssembly::placeCleaned(bool flush) {
    cleaned_.clear();
    if (flush) {
        echo_->finish(cleaned_);
    } else {
        echo_->take(cleaned_);
    }
    for (const echo::CleanedFrame& frame : cleaned_) {
        const FramePlacement placement =
            tracks_[you].placement->place(frame.captureMs, frame.samples.size());
        ++microphoneFrames_;
        if (!encode(you, placement.silenceBefore,
                    fadedIn(you, placement,
                            std::span<const float>(frame.samples).subspan(placement.skip)))) {
            return;
        }
        if (const std::optional<VoiceChange> change = voice_.add(frame.captureMs, frame.voice)) {
            speakerPoll(change->atMs);
        }
    }
}

std::span<const float> MovieAssembly::fadedIn(Sound sound, const FramePlacement& placement,
                                              std::span<const float> kept) {
    FadeIn& fade = tracks_[sound].fade;
    if (placement.afterSilence) fade.restart();
    if (!fade.active()) return kept;
    faded_.assign(kept.begin(), kept.end());
    fade.apply(faded_);
    return faded_;
}

bool MovieAssembly::encode(Sound sound, std::int64_t silence, std::span<const float> samples) {
    SoundTrack& track = tracks_[sound];
    encoded_.clear();
    if (!track.encoder->addSilence(silence, encoded_) || !track.encoder->add(samples, encoded_)) {
        return failWith(track.encoder->error());
    }
    writeAudio(sound, encoded_);
    if (sound != meeting && tracks_[meeting].encoder) {
        const TrackMix::Side side = sound == others ? TrackMix::first : TrackMix::second;
        mix_.addSilence(side, silence);
        mix_.add(side, samples);
    }
    return problem_.empty();
}

// What both sides have brought, mixed into "Meeting" (all: everything either brought).
bool MovieAssembly::encodeMix(bool all) {
    if (!tracks_[meeting].encoder || !problem_.empty()) return problem_.empty();
    mixed_.clear();
    if (all) {
        mix_.finish(mixed_);
    } else {
        mix_.take(mixed_);
    }
    return mixed_.empty() || encode(meeting, 0, mixed_);
}

std::optional<std::size_t> MovieAssembly::fileTrack(Sound sound) const {
    if (!writer_ || !writer_->hasAudio()) return std::nullopt;
    if (withMicrophone_) return static_cast<std::size_t>(sound);
    return sound == others ? std::optional<std::size_t>(0) : std::nullopt;
}

void MovieAssembly::writeAudio(Sound sound, std::vector<PacketPtr>& packets) {
    for (PacketPtr& packet : packets) {
        if (!writer_) {
            pending_.emplace_back(PendingAudio{sound, std::move(packet)});
        } else if (const std::optional<std::size_t> track = fileTrack(sound);
                   track && !writer_->writeAudio(*track, packet.get())) {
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
    lastSpeaking_ = poll.speaking;
    speakerPoll(poll.t);
}

// Who speaks at timeMs: the last poll's names, and the user while the microphone hears a
// voice.
void MovieAssembly::speakerPoll(std::int64_t timeMs) {
    if (!speakers_ || audioEnded_) return;
    std::vector<std::string> speaking = lastSpeaking_;
    if (voice_.speaking() &&
        std::find(speaking.begin(), speaking.end(), userName) == speaking.end()) {
        speaking.emplace_back(userName);
    }
    writeSpeakerChanges(speakerTimeline_.poll(fileMs(timeMs), speaking));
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
    if (echo_ && problem_.empty()) {
        echo_->referenceEnded();
        placeCleaned();
        encodeMix(false);
    }
}

void MovieAssembly::microphoneTapEnded() {
    if (microphoneEnded_) return;
    if (echo_ && problem_.empty()) {
        placeCleaned(true);
        encodeMix(false);
    }
    if (const std::optional<VoiceChange> change = voice_.finish()) speakerPoll(change->atMs);
    microphoneEnded_ = true;
}

bool MovieAssembly::begin(bool audio, bool microphone) {
    if (writer_) return true;
    MovieTracks tracks;
    if (demuxer_ && !videoBroken_) tracks.video = demuxer_->parameters();
    withMicrophone_ = microphone && microphone_;
    if (withMicrophone_) {
        tracks.audio = {{tracks_[meeting].encoder->parameters(), "Meeting"},
                        {tracks_[others].encoder->parameters(), "Others"},
                        {tracks_[you].encoder->parameters(), "You"}};
    } else {
        // One sound track as it is: the microphone's encoders and its canceller go.
        if (audio && tracks_[others].encoder) tracks.audio = {{tracks_[others].encoder->parameters(), ""}};
        echo_.reset();
        tracks_[meeting].encoder.reset();
        tracks_[you].encoder.reset();
    }
    tracks.captions = speakers_ && !tracks.audio.empty();
    if (!tracks.video && tracks.audio.empty()) return true;  // nothing to write (yet)
    auto opened = MovieWriter::open(files_.movie, tracks);
    if (auto* problem = std::get_if<std::string>(&opened)) return failWith(*problem);
    writer_ = std::move(std::get<std::unique_ptr<MovieWriter>>(opened));
    std::vector<Pending> pending;
    pending.swap(pending_);
    for (Pending& item : pending) {
        if (auto* video = std::get_if<PendingVideo>(&item)) {
            writeVideo({std::move(video->packet), video->timeMs, video->durationMs});
        } else if (auto* audio = std::get_if<PendingAudio>(&item)) {
            std::vector<PacketPtr> one;
            one.push_back(std::move(audio->packet));
            writeAudio(audio->sound, one);
        } else {
            writeCaption(std::get<Caption>(item));
        }
    }
    return problem_.empty();
}

bool MovieAssembly::advance(std::int64_t nowMs) {
    if (!problem_.empty()) return false;
    if (begun() && writer_->hasAudio()) {
        // A gone tap's track runs on in silence up to now.
        if (audioEnded_ && fileTrack(others)) encode(others, tracks_[others].placement->fillTo(nowMs), {});
        if (microphoneEnded_ && fileTrack(you)) encode(you, tracks_[you].placement->fillTo(nowMs), {});
        if (withMicrophone_) encodeMix(false);
        if (!problem_.empty()) return false;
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
    // What the echo remover still holds goes into "You" first.
    microphoneTapEnded();
    std::optional<double> audioEnd;
    for (const Sound sound : {others, you}) {
        const std::int64_t frames = sound == others ? audioFrames_ : microphoneFrames_;
        if (!tracks_[sound].placement || frames == 0) continue;
        const double end = tracks_[sound].placement->endMs() - static_cast<double>(originMs_);
        audioEnd = std::max(audioEnd.value_or(end), end);
    }
    std::optional<double> videoEnd;
    if (held_.heldTime()) videoEnd = static_cast<double>(*held_.heldTime());
    const std::optional<std::int64_t> end = recordingEnd(
        stopMs ? std::optional<std::int64_t>(fileMs(*stopMs)) : std::nullopt, audioEnd, videoEnd);
    durationMs_ = end.value_or(0);

    if (speakers_) writeSpeakerChanges(speakerTimeline_.finish(durationMs_));
    if (!begun()) begin(audioFrames_ > 0, microphoneFrames_ > 0);
    if (begun() && writer_->hasCaptions() && !writer_->endCaptions(durationMs_)) {
        failWith(writer_->error());
    }
    if (auto released = held_.release(durationMs_)) writeVideo(std::move(*released));
    if (begun() && writer_->hasAudio() && problem_.empty()) {
        for (const Sound sound : {others, you}) {
            if (fileTrack(sound))
                encode(sound, tracks_[sound].placement->fillTo(originMs_ + durationMs_), {});
        }
        if (withMicrophone_) encodeMix(true);
        for (const Sound sound : {meeting, others, you}) {
            if (!fileTrack(sound) || !problem_.empty()) continue;
            encoded_.clear();
            if (!tracks_[sound].encoder->finish(encoded_)) failWith(tracks_[sound].encoder->error());
            writeAudio(sound, encoded_);
        }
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
    summary.microphone = begun() && withMicrophone_;
    summary.captions = begun() && writer_->hasCaptions() && !speakerTimeline_.everSpoke().empty();
    summary.durationMs = durationMs_;
    summary.bytes = bytesWritten();
    summary.pictures = pictures_;
    summary.audioFrames = audioFrames_;
    summary.microphoneFrames = microphoneFrames_;
    if (tracks_[others].placement) summary.placement = tracks_[others].placement->counts();
    summary.speakers = speakerTimeline_.everSpoke();
    return summary;
}

}  // namespace tovik::record
