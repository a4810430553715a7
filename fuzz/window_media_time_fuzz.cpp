// Arbitrary presentation times through subtraction, seconds and the session anchor. No
// operation may overflow or divide by zero, and every numeric difference must equal the
// exact difference of its operands, exactly when not rounded and within half a unit of
// its timescale when rounded.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/window/media_time.h"
#include "core/window/session_anchor.h"

namespace {

__extension__ typedef __int128 Wide;

void check(bool condition) {
    if (!condition) std::abort();
}

class FixedClocks final : public tovik::Clocks {
  public:
    double wallClockMsPrecise() override { return 1.7e12; }
    std::uint64_t monotonicNanos() override { return 0; }
    void sleepMicros(std::uint32_t) override {}
};

tovik::MediaTime readTime(const std::uint8_t*& data, std::size_t& size) {
    tovik::MediaTime time;
    auto take = [&](void* out, std::size_t n) {
        std::size_t k = n < size ? n : size;
        std::memset(out, 0, n);
        std::memcpy(out, data, k);
        data += k;
        size -= k;
    };
    take(&time.value, sizeof time.value);
    take(&time.timescale, sizeof time.timescale);
    std::uint8_t flags = 0;
    take(&flags, 1);
    time.flags = flags & 0x1F;
    std::uint8_t epoch = 0;
    take(&epoch, 1);
    time.epoch = epoch % 3;  // mostly equal epochs, some different ones
    return time;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovik;
    MediaTime a = readTime(data, size);
    MediaTime b = readTime(data, size);

    MediaTime difference = subtract(a, b);
    double s = seconds(difference);
    (void)s;
    if (isNumeric(difference)) {
        check(isNumeric(a) && isNumeric(b));
        // Equal timescales keep theirs (halved on overflow); others meet at most at the cap.
        check(difference.timescale >= 1);
        check(a.timescale == b.timescale ? difference.timescale <= a.timescale
                                         : difference.timescale <= kMaxMediaTimescale);
        // difference.value / difference.timescale against the exact (a − b).
        Wide exact = Wide(a.value) * b.timescale - Wide(b.value) * a.timescale;
        Wide denominator = Wide(a.timescale) * b.timescale;
        Wide scaledExact = exact * difference.timescale;
        Wide scaledResult = Wide(difference.value) * denominator;
        Wide error = scaledResult - scaledExact;
        if (error < 0) error = -error;
        if ((difference.flags & MediaTime::kHasBeenRounded) == 0) {
            check(error == 0);
        } else {
            check(2 * error <= denominator);
        }
    }

    FixedClocks clocks;
    SessionAnchor anchor(clocks);
    anchor.anchor(b);
    std::int64_t ms = anchor.wallClockMs(a);
    (void)ms;
    return 0;
}
