#pragma once

// Holds back repeats of a warning from one call site for an interval and counts what it held back.

#include "Platform/Async/ContinuousClock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nvr {

class WarningThrottle {
public:
    using Clock = std::function<platform::ContinuousInstant()>;

    // The instance behind Logger::w_throttled, on the continuous clock.
    static WarningThrottle& shared();

    // A throttle reading time from `clock` (the continuous clock when empty).
    explicit WarningThrottle(Clock clock = {});

    WarningThrottle(const WarningThrottle&) = delete;
    WarningThrottle& operator=(const WarningThrottle&) = delete;

    // Decides one call for `key` (the call site: "<file>:<line>"). Empty while it is held back (a call is
    // held back only while `intervalSeconds` is greater than the time since the last emission); otherwise
    // the number of calls held back since that emission, which starts a new interval.
    std::optional<std::int64_t> admit(std::string_view key, double intervalSeconds);

private:
    Clock clock_;
    std::mutex lock_;
    std::map<std::string, platform::ContinuousInstant, std::less<>> lastLogged_;
    std::map<std::string, std::int64_t, std::less<>> suppressedSinceLast_;
};

} // namespace nvr
