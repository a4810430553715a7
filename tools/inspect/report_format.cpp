#include "tools/inspect/report_format.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tovik::inspect {

std::string formatWallClock(std::int64_t ms) {
    constexpr std::int64_t firstMs = -62135596800000;  // 0001-01-01T00:00:00Z
    constexpr std::int64_t lastMs = 253402300799999;   // 9999-12-31T23:59:59.999Z
    std::string text = std::to_string(ms);
    if (ms < firstMs || ms > lastMs) return text;
    constexpr std::int64_t msPerDay = 86400000;
    std::int64_t day = ms / msPerDay;
    std::int64_t inDay = ms % msPerDay;
    if (inDay < 0) {
        inDay += msPerDay;
        --day;
    }
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " (%04d-%02u-%02u %02d:%02d:%02d.%03d UTC)",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(inDay / 3600000),
                  static_cast<int>(inDay / 60000 % 60), static_cast<int>(inDay / 1000 % 60),
                  static_cast<int>(inDay % 1000));
    return text + buffer;
}

std::string formatSeconds(double seconds) {
    char buffer[96];
    const double whole = std::fabs(seconds);
    if (!std::isfinite(whole) || whole >= 1e12) {
        std::snprintf(buffer, sizeof buffer, "%.3f s", seconds);
        return buffer;
    }
    const auto ms = static_cast<std::int64_t>(std::llround(whole * 1000.0));
    std::snprintf(buffer, sizeof buffer, "%.3f s (%s%lld:%02lld:%02lld.%03lld)", seconds,
                  seconds < 0 ? "-" : "", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buffer;
}

std::string formatLevel(double level) {
    char buffer[64];
    if (level <= 0.0) {
        std::snprintf(buffer, sizeof buffer, "%.6g (-inf dBFS)", level);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.6g (%.1f dBFS)", level, 20.0 * std::log10(level));
    }
    return buffer;
}

}  // namespace tovik::inspect
