#include "tools/record/fragment_samples.h"

#include <cstring>

namespace tovik::record {

namespace {

// tfhd flags
constexpr std::uint32_t baseDataOffsetPresent = 0x000001;
constexpr std::uint32_t descriptionIndexPresent = 0x000002;
constexpr std::uint32_t defaultDurationPresent = 0x000008;
constexpr std::uint32_t defaultSizePresent = 0x000010;
constexpr std::uint32_t defaultFlagsPresent = 0x000020;
// trun flags
constexpr std::uint32_t dataOffsetPresent = 0x000001;
constexpr std::uint32_t firstSampleFlagsPresent = 0x000004;
constexpr std::uint32_t durationPresent = 0x000100;
constexpr std::uint32_t sizePresent = 0x000200;
constexpr std::uint32_t flagsPresent = 0x000400;
constexpr std::uint32_t compositionOffsetPresent = 0x000800;
// sample flags
constexpr std::uint32_t nonSyncSample = 0x00010000;

// Reads big-endian fields from a box, failing softly past its end.
class Fields {
  public:
    Fields(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::uint32_t u32() {
        if (at_ + 4 > bytes_.size()) {
            ok_ = false;
            at_ = bytes_.size();
            return 0;
        }
        const std::uint8_t* b = bytes_.data() + at_;
        at_ += 4;
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }
    std::uint64_t u64() {
        const std::uint64_t high = u32();
        return (high << 32) | u32();
    }
    bool ok() const { return ok_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    bool ok_ = true;
};

struct Box {
    char type[4];
    std::size_t start = 0;     // of the box
    std::size_t contents = 0;  // of what follows the header
    std::size_t end = 0;
};

// The boxes from at to end, or nothing when one does not fit.
std::optional<std::vector<Box>> boxes(std::span<const std::uint8_t> bytes, std::size_t at,
                                      std::size_t end) {
    std::vector<Box> found;
    while (at < end) {
        if (end - at < 8) return std::nullopt;
        Fields fields(bytes, at);
        std::uint64_t size = fields.u32();
        Box box{};
        std::memcpy(box.type, bytes.data() + at + 4, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (end - at < 16) return std::nullopt;
            Fields large(bytes, at + 8);
            size = large.u64();
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at) return std::nullopt;
        box.start = at;
        box.contents = at + header;
        box.end = at + static_cast<std::size_t>(size);
        found.push_back(box);
        at = box.end;
    }
    return found;
}

bool is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

const Box* child(const std::vector<Box>& children, const char* type) {
    for (const Box& box : children) {
        if (is(box, type)) return &box;
    }
    return nullptr;
}

using Samples = std::vector<FragmentSample>;
using Result = std::variant<Samples, std::string>;

// The samples of one traf of the wanted track, appended to samples.
std::optional<std::string> readTrackFragment(std::span<const std::uint8_t> segment, const Box& moof,
                                             const std::vector<Box>& parts,
                                             const TrackDefaults& track, Samples& samples) {
    const Box* tfhd = child(parts, "tfhd");
    const Box* tfdt = child(parts, "tfdt");
    if (!tfhd) return std::string("a track fragment has no header");
    Fields header(segment, tfhd->contents);
    const std::uint32_t tfhdFlags = header.u32() & 0xFFFFFF;
    if (header.u32() != track.trackId) return std::nullopt;  // another track
    if (tfhdFlags & baseDataOffsetPresent) {
        return std::string("sample offsets are counted from the file, not the fragment");
    }
    if (tfhdFlags & descriptionIndexPresent) header.u32();
    const std::uint32_t defaultDuration =
        tfhdFlags & defaultDurationPresent ? header.u32() : track.duration;
    const std::uint32_t defaultSize = tfhdFlags & defaultSizePresent ? header.u32() : track.size;
    const std::uint32_t defaultFlags = tfhdFlags & defaultFlagsPresent ? header.u32() : track.flags;
    if (!header.ok()) return std::string("a track fragment header is cut short");
    if (!tfdt) return std::string("a track fragment has no decode time");
    Fields decode(segment, tfdt->contents);
    const std::uint32_t version = decode.u32() >> 24;
    std::int64_t time = static_cast<std::int64_t>(version == 1 ? decode.u64() : decode.u32());
    if (!decode.ok()) return std::string("a decode time box is cut short");

    // A run without a data offset continues after the run before it; the first run's
    // samples are counted from the moof.
    std::size_t dataAt = moof.start;
    for (const Box& run : parts) {
        if (!is(run, "trun")) continue;
        Fields fields(segment, run.contents);
        const std::uint32_t versionAndFlags = fields.u32();
        const bool signedOffsets = (versionAndFlags >> 24) == 1;
        const std::uint32_t flags = versionAndFlags & 0xFFFFFF;
        const std::uint32_t count = fields.u32();
        if (flags & dataOffsetPresent) {
            const std::int64_t at =
                static_cast<std::int64_t>(moof.start) + static_cast<std::int32_t>(fields.u32());
            if (at < 0) return std::string("a track run starts before the segment");
            dataAt = static_cast<std::size_t>(at);
        }
        const std::uint32_t firstFlags =
            flags & firstSampleFlagsPresent ? fields.u32() : defaultFlags;
        for (std::uint32_t i = 0; i < count; ++i) {
            FragmentSample sample;
            sample.duration = flags & durationPresent ? fields.u32() : defaultDuration;
            sample.size = flags & sizePresent ? fields.u32() : defaultSize;
            std::uint32_t sampleFlags = flags & flagsPresent ? fields.u32() : defaultFlags;
            if (i == 0 && (flags & firstSampleFlagsPresent)) sampleFlags = firstFlags;
            std::int64_t compositionOffset = 0;
            if (flags & compositionOffsetPresent) {
                const std::uint32_t raw = fields.u32();
                compositionOffset = signedOffsets ? std::int64_t{static_cast<std::int32_t>(raw)}
                                                  : std::int64_t{raw};
            }
            if (!fields.ok()) return std::string("a track run is cut short");
            // A picture has bytes; and a run of samples without any, which names none of
            // their fields, could count billions of them in a few bytes.
            if (sample.size == 0) return std::string("a sample holds no bytes");
            if (dataAt > segment.size() || sample.size > segment.size() - dataAt) {
                return std::string("a sample lies outside the segment");
            }
            sample.offset = dataAt;
            sample.decodeTime = time;
            // Times come from the file: one that leaves the 64-bit range is no time.
            if (__builtin_add_overflow(time, compositionOffset, &sample.presentationTime)) {
                return std::string("a sample's time is out of range");
            }
            sample.key = (sampleFlags & nonSyncSample) == 0;
            dataAt += sample.size;
            if (__builtin_add_overflow(time, std::int64_t{sample.duration}, &time)) {
                return std::string("a sample's time is out of range");
            }
            samples.push_back(sample);
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<TrackDefaults> trackDefaults(std::span<const std::uint8_t> init) {
    std::vector<TrackDefaults> defaults;
    const auto top = boxes(init, 0, init.size());
    if (!top) return defaults;
    const Box* moov = child(*top, "moov");
    if (!moov) return defaults;
    const auto inMoov = boxes(init, moov->contents, moov->end);
    const Box* mvex = inMoov ? child(*inMoov, "mvex") : nullptr;
    if (!mvex) return defaults;
    const auto inMvex = boxes(init, mvex->contents, mvex->end);
    if (!inMvex) return defaults;
    for (const Box& box : *inMvex) {
        if (!is(box, "trex")) continue;
        Fields fields(init, box.contents);
        fields.u32();  // version and flags
        TrackDefaults track;
        track.trackId = fields.u32();
        fields.u32();  // sample description index
        track.duration = fields.u32();
        track.size = fields.u32();
        track.flags = fields.u32();
        if (fields.ok()) defaults.push_back(track);
    }
    return defaults;
}

Result fragmentSamples(std::span<const std::uint8_t> segment, const TrackDefaults& track) {
    const auto top = boxes(segment, 0, segment.size());
    if (!top) return std::string("the segment's boxes do not add up");
    Samples samples;
    for (const Box& moof : *top) {
        if (!is(moof, "moof")) continue;
        const auto inMoof = boxes(segment, moof.contents, moof.end);
        if (!inMoof) return std::string("a moof's boxes do not add up");
        for (const Box& traf : *inMoof) {
            if (!is(traf, "traf")) continue;
            const auto parts = boxes(segment, traf.contents, traf.end);
            if (!parts) return std::string("a track fragment's boxes do not add up");
            if (auto problem = readTrackFragment(segment, moof, *parts, track, samples)) {
                return *problem;
            }
        }
    }
    if (samples.empty()) return std::string("the segment holds no sample of the track");
    return samples;
}

}  // namespace tovik::record
