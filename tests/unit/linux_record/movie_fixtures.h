#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/inspect/segment_record_reader.h"

namespace tovik::record::test {

// A window tap's output in small: H.264 pictures of 64x64 in a fragmented MP4 (made with
// libx264 and FFmpeg's muxer the way the window tap makes them), as segment records with
// wall-clock times: the initialization segment, then one media segment per
// picturesPerSegment pictures, the first picture shown at firstWallMs and one every
// intervalMs. Picture i is grey level 16 + (i * 40) % 200.
std::vector<inspect::SegmentRecord> windowTapRecords(int pictures, int picturesPerSegment,
                                                     std::int64_t firstWallMs,
                                                     std::int64_t intervalMs);

// What FFmpeg reads back from a movie file.
struct ProbedStream {
    std::string codec;
    std::string handler;     // the MP4 handler name
    bool isDefault = false;  // the track players play
    int packets = 0;
    double startSeconds = 0.0;  // of the first packet
    double endSeconds = 0.0;    // of the last packet plus its duration
    std::vector<double> packetSeconds;
};

struct ProbedMovie {
    std::string error;  // empty when the whole file was read
    std::vector<ProbedStream> streams;
};

ProbedMovie probe(const std::string& path);

// The movie's sound decoded to 48 kHz mono float samples, from the start of the file: the
// stream numbered track, or the one players choose.
std::vector<float> decodeSound(const std::string& path, int track = -1);

// A fresh directory for a test's files.
std::string temporaryDirectory();

}  // namespace tovik::record::test
