#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/inspect/audio_frame_reader.h"
#include "tools/inspect/segment_record_reader.h"
#include "tools/record/audio_placement.h"
#include "tools/record/audio_tap_state.h"
#include "tools/record/echo/echo_remover.h"
#include "tools/record/fade_in.h"
#include "tools/record/hold_one_back.h"
#include "tools/record/linux/aac_encoder.h"
#include "tools/record/linux/file_access.h"
#include "tools/record/linux/movie_writer.h"
#include "tools/record/linux/segment_demuxer.h"
#include "tools/record/speaker_timeline.h"
#include "tools/record/track_mix.h"
#include "tools/record/video_timing.h"
#include "tools/record/voice_activity.h"

namespace tovik::record {

// What a finished recording holds.
struct RecordingSummary {
    bool video = false;
    bool audio = false;
    bool microphone = false;  // the three sound tracks: Meeting, Others, You
    bool captions = false;
    std::int64_t durationMs = 0;
    std::uint64_t bytes = 0;
    std::int64_t pictures = 0;
    std::int64_t audioFrames = 0;
    std::int64_t microphoneFrames = 0;
    PlacementCounts placement;
    std::vector<std::string> speakers;  // everyone who spoke, in order of first speaking
};

// Builds the recording from what the helpers write: audio frames placed on the wall clock
// and encoded to AAC, the window tap's H.264 pictures copied at their wall-clock times
// (each held until the next, the last until the end), and the speakers as captions and
// WebVTT cues. Time 0 of the file is originMs on the wall clock.
//
// With the microphone there are three sound tracks, each placed on the wall clock by its
// own capture times: "Meeting" (both sides mixed, the one players play), "Others" (what the
// computer played) and "You" (the microphone with the far side's echo removed, the system
// audio as the reference). While the user speaks, "You" is among the speakers. Without the
// microphone there is one sound track, "Others" as it is.
//
// The file begins (begin()) once it is known which tracks there are; until then what
// arrives is kept in memory. From then on it is written as it comes, in fragments cut after
// every video segment and at least every fragmentMs.
class MovieAssembly {
  public:
    static constexpr std::int64_t fragmentMs = 2000;

    static constexpr const char* userName = "You";

    // microphone: the microphone is asked for (its frames may come).
    MovieAssembly(std::int64_t originMs, OutputFiles& files, bool speakers, bool microphone = false);

    void addAudioFrame(const inspect::AudioFrame& frame);
    void addMicrophoneFrame(const inspect::AudioFrame& frame);
    void addSegment(inspect::SegmentRecord record);
    void addSpeakerPoll(const SpeakerPoll& poll);
    // The audio tap is gone at atMs: open speaker spans end there, and from now on the
    // audio track runs on in silence (advance()).
    void audioTapEnded(std::int64_t atMs);
    // The microphone's tap is gone (lost, or never there): "You" runs on in silence.
    void microphoneTapEnded();

    // The window tap's initialization segment has been read (the video track can exist).
    bool videoKnown() const { return demuxer_ != nullptr; }
    bool begun() const { return writer_ != nullptr; }
    // Starts the file: the three sound tracks when microphone is true (the microphone's tap
    // started), else one when audio is true (the audio tap started), if the encoders work; a
    // video track when the initialization segment was read; a speaker track with the sound
    // when speakers were asked for. False when the file cannot be written (see problem()).
    bool begin(bool audio, bool microphone = false);

    // Called now and then with the wall clock: silence for a gone audio tap, and a new
    // fragment after each video segment, or fragmentMs after the last one.
    bool advance(std::int64_t nowMs);

    // Ends everything at the later of stopMs (wall clock; absent when the helpers ended by
    // themselves) and the tracks' own ends, and finishes the file.
    bool finish(std::optional<std::int64_t> stopMs);

    // Whether anything was recorded (a picture or an audio frame).
    bool recordedAnything() const {
        return pictures_ > 0 || audioFrames_ > 0 || microphoneFrames_ > 0;
    }
    RecordingSummary summary() const;
    std::uint64_t bytesWritten() const { return writer_ ? writer_->bytesWritten() : 0; }
    // Why writing failed, once it did.
    const std::string& problem() const { return problem_; }
    // Things the user should know that are no failure of the file (a segment that could not
    // be read, an encoder that would not start).
    std::vector<std::string> takeNotes();

  private:
    struct PendingVideo {
        PacketPtr packet;
        std::int64_t timeMs;
        std::int64_t durationMs;
    };
    // The sound tracks, in the file's order when the microphone is there.
    enum Sound : std::size_t { meeting = 0, others = 1, you = 2, sounds = 3 };
    struct PendingAudio {
        Sound sound;
        PacketPtr packet;
    };
    using Pending = std::variant<PendingVideo, PendingAudio, Caption>;
    // One AAC track: its encoder and (but for the mix) the placement of its frames.
    struct SoundTrack {
        std::unique_ptr<AacEncoder> encoder;
        std::optional<AudioPlacement> placement;
        FadeIn fade;  // over the sound that follows silence on the track
    };

    void writeVideo(HoldOneBack<PacketPtr>::Released released);
    // Encodes silence then samples into a sound track (and into the mix), and writes the
    // packets.
    bool encode(Sound sound, std::int64_t silence, std::span<const float> samples);
    // A placed frame's kept samples, faded in where they follow silence on the track.
    std::span<const float> fadedIn(Sound sound, const FramePlacement& placement,
                                   std::span<const float> kept);
    bool encodeMix(bool all);
    void placeCleaned(bool flush = false);
    void writeAudio(Sound sound, std::vector<PacketPtr>& packets);
    std::optional<std::size_t> fileTrack(Sound sound) const;
    void speakerPoll(std::int64_t timeMs);
    void writeCaption(const Caption& caption);
    void writeSpeakerChanges(const SpeakerChanges& changes);
    void note(std::string text);
    bool failWith(std::string text);
    std::int64_t fileMs(std::int64_t wallMs) const { return wallMs - originMs_; }

    std::int64_t originMs_;
    OutputFiles& files_;
    bool speakers_;

    bool microphone_;
    SoundTrack tracks_[sounds];
    std::unique_ptr<echo::EchoRemover> echo_;
    TrackMix mix_;
    std::vector<float> mixed_;                   // scratch
    std::vector<float> faded_;                   // scratch
    std::vector<echo::CleanedFrame> cleaned_;    // scratch
    std::vector<PacketPtr> encoded_;             // scratch
    bool audioEnded_ = false;
    bool microphoneEnded_ = false;
    bool withMicrophone_ = false;  // the file has the three sound tracks
    std::int64_t audioFrames_ = 0;
    std::int64_t microphoneFrames_ = 0;
    VoiceActivity voice_;
    std::vector<std::string> lastSpeaking_;  // of the last speaker poll

    std::unique_ptr<SegmentDemuxer> demuxer_;
    bool videoBroken_ = false;
    VideoTiming timing_;
    HoldOneBack<PacketPtr> held_;
    std::int64_t pictures_ = 0;

    SpeakerTimeline speakerTimeline_;

    std::unique_ptr<MovieWriter> writer_;
    std::vector<Pending> pending_;
    std::optional<std::int64_t> lastCutMs_;
    bool segmentWritten_ = false;  // a video segment went in since the last cut
    std::int64_t durationMs_ = 0;
    std::string problem_;
    std::vector<std::string> notes_;
};

}  // namespace tovik::record
