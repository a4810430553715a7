#include "core/speakers/poll_timing.h"

namespace tovik {

bool searchDue(std::optional<int64_t> lastMs, int64_t nowMs, int64_t intervalMs) {
    if (!lastMs) return true;
    int64_t since = 0;
    if (__builtin_sub_overflow(nowMs, *lastMs, &since)) return true;
    return since < 0 || since >= intervalMs;
}

double pauseAfterPoll(double intervalS, double elapsedS) {
    double rest = intervalS - elapsedS;
    if (!(rest >= 0)) rest = 0;  // also catches a rest that is not a number
    return rest < intervalS ? rest : intervalS;
}

}  // namespace tovik
