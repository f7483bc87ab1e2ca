/*
 * date scales ticks to seconds and shifts them by the 1601-to-1970 offset. ticks reverses both
 * steps and leaves truncation and the range check to FiletimeTicks::truncatedTicks.
 */
#include "NvrAPI/WindowsFiletime.hpp"

#include "NvrAPI/FiletimeTicks.hpp"

namespace nvr::WindowsFiletime {

namespace {
constexpr double kSecondsFrom1601To1970 = 11644473600.0;
}

platform::Date date(std::int64_t ticks) noexcept {
    return platform::Date::fromUnix(static_cast<double>(ticks) / 10000000.0 - kSecondsFrom1601To1970);
}

std::int64_t ticks(platform::Date date) {
    return FiletimeTicks::truncatedTicks((date.timeIntervalSince1970() + kSecondsFrom1601To1970) * 10000000.0);
}

} // namespace nvr::WindowsFiletime
