#include "tools/record/voice_activity.h"

namespace tovik::record {

std::optional<VoiceChange> VoiceActivity::add(std::int64_t captureMs, bool voiced) {
    if (speaking_) {
        if (voiced) {
            lastVoicedEndMs_ = captureMs + frameMs;
            return std::nullopt;
        }
        if (captureMs - lastVoicedEndMs_ < hangoverMs) return std::nullopt;
        speaking_ = false;
        candidateMs_.reset();
        return VoiceChange{false, lastVoicedEndMs_};
    }
    if (!voiced) return std::nullopt;
    if (candidateMs_ && captureMs - *candidateMs_ <= onsetMs) {
        speaking_ = true;
        lastVoicedEndMs_ = captureMs + frameMs;
        return VoiceChange{true, *candidateMs_};
    }
    candidateMs_ = captureMs;
    return std::nullopt;
}

std::optional<VoiceChange> VoiceActivity::finish() {
    if (!speaking_) return std::nullopt;
    speaking_ = false;
    candidateMs_.reset();
    return VoiceChange{false, lastVoicedEndMs_};
}

}  // namespace tovik::record
