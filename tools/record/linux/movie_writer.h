#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tools/record/speaker_timeline.h"

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace tovik::record {

// One audio track: AAC from AacEncoder, with the name a player shows for it (the MP4
// handler name; empty leaves FFmpeg's own).
struct AudioTrack {
    const AVCodecParameters* parameters = nullptr;
    std::string name;
};

// The tracks of a recording, fixed when the file begins.
struct MovieTracks {
    const AVCodecParameters* video = nullptr;  // H.264 from the window tap, copied as it is
    std::vector<AudioTrack> audio;  // in this order; the first is the one players play
    bool captions = false;          // the speakers, as mov_text
};

// The recording's MP4 file, written as it goes: a fragmented MP4 whose moov (the tracks'
// descriptions) comes first and whose samples follow in fragments of a few seconds, each
// on disk (fdatasync) when cut() returns, so the file plays up to its last fragment
// whatever happens to this program. No track has an edit list: every track starts at time
// 0 (the muxer moves a track's first sample there). finish() adds the fragment index and
// takes out the tracks that never got a sample.
class MovieWriter {
  public:
    // Writes the file's beginning to descriptor (an empty regular file, not owned).
    static std::variant<std::unique_ptr<MovieWriter>, std::string> open(int descriptor,
                                                                        const MovieTracks& tracks);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    bool hasVideo() const { return videoIndex_ >= 0; }
    bool hasAudio() const { return !audioIndex_.empty(); }
    std::size_t audioTracks() const { return audioIndex_.size(); }
    bool hasCaptions() const { return captionIndex_ >= 0; }

    // A picture at timeMs lasting durationMs (times on the recording's time line).
    bool writeVideo(AVPacket* packet, std::int64_t timeMs, std::int64_t durationMs);
    // An AAC packet of audio track `track` (in the order of MovieTracks::audio) whose times
    // count samples from the start of the track.
    bool writeAudio(std::size_t track, AVPacket* packet);
    // The speakers' names from startMs to endMs.
    bool writeCaption(const Caption& caption);
    // Ends the speaker track at endMs with an empty sample of 1 ms (else the muxer ends it
    // with an empty sample as long as the last caption, and the file grows longer than its
    // sound and pictures).
    bool endCaptions(std::int64_t endMs);

    // Ends the current fragment and puts everything written so far on disk.
    bool cut();
    // Ends the file. False when that failed; the file then still plays up to its last
    // fragment.
    bool finish();

    std::uint64_t bytesWritten() const { return bytesWritten_; }
    // What went wrong, after a false result.
    const std::string& error() const { return error_; }

    // The file's output context calls these.
    int writeBytes(const std::uint8_t* bytes, int count);
    std::int64_t seekTo(std::int64_t offset, int whence);

  private:
    explicit MovieWriter(int descriptor) : descriptor_(descriptor) {}
    bool write(AVPacket* packet, int index, std::int64_t timeMs, std::int64_t durationMs);
    bool fail(const std::string& what, int status);

    int descriptor_;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    int videoIndex_ = -1;
    std::vector<int> audioIndex_;
    int captionIndex_ = -1;
    std::int64_t videoSamples_ = 0;
    std::vector<std::int64_t> audioSamples_;
    std::int64_t captionSamples_ = 0;
    std::int64_t captionEndMs_ = 0;
    std::uint64_t bytesWritten_ = 0;
    int writeErrno_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace tovik::record
