#include "Platform/Time/Civil.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace platform {

CivilDateTime civilDateTime(Date date, std::int64_t utcOffsetSeconds) {
    double t = date.timeIntervalSinceReferenceDate();
    if (!std::isfinite(t) || std::fabs(t) > 9e12)
        t = -Date::secondsFrom1970ToReferenceDate;
    // Whole milliseconds counted from 2001, truncated toward the past. A double that lies within a
    // microsecond (or a few units in its last place, far from 2001) of a whole millisecond is that
    // millisecond: "…56.789" stored as …56.78899999 must not be written as .788.
    const double msReal = t * 1000.0;
    const double nearest = std::round(msReal);
    const double ulp = std::nextafter(std::fabs(msReal), INFINITY) - std::fabs(msReal);
    const double snap = std::max(1e-3, 4 * ulp);
    const auto ms = static_cast<std::int64_t>(std::fabs(msReal - nearest) <= snap ? nearest : std::floor(msReal));
    std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const auto millis = static_cast<unsigned>(ms - secs * 1000);
    secs += 978307200LL + utcOffsetSeconds;
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    auto sod = static_cast<unsigned>(secs - days * 86400);
    const CivilDay d = civilFromDays(days);
    return CivilDateTime{d.year, d.month, d.day, sod / 3600, sod / 60 % 60, sod % 60, millis};
}

std::int64_t localUtcOffsetSeconds(Date date) {
    double t = date.timeIntervalSince1970();
    if (!std::isfinite(t))
        t = 0;
    auto tt = static_cast<std::time_t>(std::floor(t));
    std::tm tm{};
    if (!localtime_r(&tt, &tm))
        return 0;
    return tm.tm_gmtoff;
}

} // namespace platform
