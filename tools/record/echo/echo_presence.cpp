#include "tools/record/echo/echo_presence.h"

#include <cmath>

namespace tovik::record::echo {

namespace {

constexpr std::size_t ringBlocks = EchoPresence::historyBlocks + EchoPresence::maxLagBlocks;
// A block of the reference quieter than this plays nothing to hear.
constexpr float activeDb = -60.0f;
// Loudness floor: silence and digital zero compare as this.
constexpr float floorDb = -100.0f;
// The microphone's noise: the quietest of its recent blocks.
constexpr std::size_t floorBlocks = 300;
constexpr float aboveFloorDb = 15.0f;

double energy(std::span<const float> block) {
    double sum = 0.0;
    for (const float value : block) sum += static_cast<double>(value) * value;
    return block.empty() ? 0.0 : sum / static_cast<double>(block.size());
}

float toDb(double energy) {
    return energy > 1e-10 ? static_cast<float>(10.0 * std::log10(energy)) : floorDb;
}

}  // namespace

EchoPresence::EchoPresence()
    : referenceDb_(ringBlocks, floorDb), microphoneDb_(ringBlocks, floorDb) {}

void EchoPresence::add(std::span<const float> reference, std::span<const float> microphone,
                       std::span<const float> cleaned) {
    const float referenceDb = toDb(energy(reference));
    const double microphoneEnergy = energy(microphone);
    referenceDb_[blocks_ % ringBlocks] = referenceDb;
    microphoneDb_[blocks_ % ringBlocks] = toDb(microphoneEnergy);
    ++blocks_;
    if (sinceHeard_ < holdBlocks) ++sinceHeard_;

    // Only blocks in which the microphone hears something above its own noise show what
    // the canceller takes away (the residual suppression also quietens bare noise).
    float floor = 0.0f;
    for (std::size_t back = 1; back <= std::min(blocks_, floorBlocks); ++back)
        floor = std::min(floor, microphoneDb_[(blocks_ - back) % ringBlocks]);
    const bool heardSomething = microphoneDb_[(blocks_ - 1) % ringBlocks] >= floor + aboveFloorDb;
    if (referenceDb >= activeDb && heardSomething) {
        const std::size_t slot = played_ % cancelledBlocks;
        microphoneSum_ += microphoneEnergy - playedMicrophone_[slot];
        const double cleanedEnergy = energy(cleaned);
        cleanedSum_ += cleanedEnergy - playedCleaned_[slot];
        playedMicrophone_[slot] = microphoneEnergy;
        playedCleaned_[slot] = cleanedEnergy;
        ++played_;
        const bool enough = played_ >= cancelledBlocks && microphoneSum_ > 1e-9 * cancelledBlocks;
        auto cancelledBy = [&](double db) {
            return enough && microphoneSum_ >= cleanedSum_ * std::pow(10.0, db / 10.0);
        };
        cancellingWell_ = cancelledBy(cancelledWellDb);
        if (cancelledBy(cancelledThresholdDb) && contoursAgree_) heard();
    }
    if (blocks_ % everyBlocks == 0 && blocks_ > maxLagBlocks + minRecentBlocks) {
        const Contour whole = compare(historyBlocks, minActiveBlocks);
        contoursAgree_ = whole.correlation >= agreeThreshold && whole.active >= agreeActiveBlocks;
        if (whole.correlation >= contourThreshold) {
            heard();
            if (!lag_) lag_ = whole.lag;
        }
        // The delay from the recent past alone, so that a changed delay is found soon.
        const Contour recent = compare(recentBlocks, minRecentBlocks);
        const bool better =
            !lag_ || recent.correlation >= recent.byLag[*lag_] + betterBy;
        if (sinceHeard_ < holdBlocks && recent.correlation >= recentThreshold && !cancellingWell_ &&
            better) {
            // Taken only when found twice in a row, 100 ms apart: a short stretch of
            // speech can match at a wrong delay once.
            const bool again = candidate_ && recent.lag && *candidate_ + 1 >= *recent.lag &&
                               *recent.lag + 1 >= *candidate_;
            if (!lag_ || again) lag_ = recent.lag;
            candidate_ = recent.lag;
        } else {
            candidate_.reset();
        }
    }
    present_ = sinceHeard_ < holdBlocks;
}

void EchoPresence::heard() {
    sinceHeard_ = 0;
    present_ = true;
}

// The Pearson correlation of the microphone's contour with the reference's, delayed by each
// lag in turn, over the last blocks in which the reference played.
EchoPresence::Contour EchoPresence::compare(std::size_t history, std::size_t minActive) const {
    const std::size_t span = std::min(history, blocks_ - maxLagBlocks);
    Contour best;
    for (std::size_t lag = 0; lag <= maxLagBlocks; ++lag) {
        double n = 0, sr = 0, sm = 0, srr = 0, smm = 0, srm = 0;
        for (std::size_t back = 0; back < span; ++back) {
            const std::size_t at = blocks_ - 1 - back;
            const double r = referenceDb_[(at - lag) % ringBlocks];
            if (r < activeDb) continue;
            const double m = microphoneDb_[at % ringBlocks];
            n += 1;
            sr += r;
            sm += m;
            srr += r * r;
            smm += m * m;
            srm += r * m;
        }
        if (n < static_cast<double>(minActive)) continue;
        const double covariance = srm - sr * sm / n;
        const double varianceR = srr - sr * sr / n;
        const double varianceM = smm - sm * sm / n;
        if (varianceR <= 0 || varianceM <= 0) continue;
        const double correlation = covariance / std::sqrt(varianceR * varianceM);
        best.byLag[lag] = correlation;
        if (correlation > best.correlation) {
            best.correlation = correlation;
            best.lag = lag;
            best.active = static_cast<std::size_t>(n);
        }
    }
    return best;
}

}  // namespace tovik::record::echo
