#include "Platform/Time/Civil.hpp"

#include <cmath>
#include <ctime>

namespace platform {

CivilDateTime civilDateTime(Date date, std::int64_t utcOffsetSeconds) {
    double t = date.timeIntervalSinceReferenceDate();
    if (!std::isfinite(t) || std::fabs(t) > 9e12)
        t = -Date::secondsFrom1970ToReferenceDate;
    // Whole milliseconds counted from 2001 (small magnitudes keep the double exact to well under a
    // microsecond); rounding to the microsecond first keeps "…56.789" from reading as …56.788999.
    const double micros = std::round(t * 1e6);
    const auto ms = static_cast<std::int64_t>(std::floor(micros / 1000.0));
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
