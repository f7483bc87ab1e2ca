#include "Platform/Time/Date.hpp"

namespace platform {

Date Date::fromTimePoint(std::chrono::system_clock::time_point tp) {
    // Whole seconds and the remainder apart, so a present-day instant keeps its sub-microsecond part.
    auto sinceEpoch = tp.time_since_epoch();
    auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto rest = std::chrono::duration<double>(sinceEpoch - whole).count();
    return Date(static_cast<double>(whole.count() - 978307200LL) + rest);
}

Date Date::now() {
    return fromTimePoint(std::chrono::system_clock::now());
}

std::chrono::system_clock::time_point Date::toTimePoint() const {
    auto d = std::chrono::duration<double>(timeIntervalSince1970());
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(d));
}

} // namespace platform
