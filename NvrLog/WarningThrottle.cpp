/*
 * Decides, per call-site key, whether a warning may be logged now. For each key it keeps the time
 * of the last emission and the number of calls held back since then.
 */
#include "NvrLog/WarningThrottle.hpp"

#include <chrono>

namespace nvr {

WarningThrottle& WarningThrottle::shared() {
    // Never deleted, so it stays usable while other statics are being destroyed.
    static auto* instance = new WarningThrottle();
    return *instance;
}

WarningThrottle::WarningThrottle(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] { return platform::ContinuousClock::now(); };
    }
}

std::optional<std::int64_t> WarningThrottle::admit(std::string_view key, double intervalSeconds) {
    const auto now = clock_();
    std::lock_guard guard(lock_);
    auto last = lastLogged_.find(key);
    if (last != lastLogged_.end()) {
        const double elapsed = std::chrono::duration<double>(now - last->second).count();
        // Example with interval 10: admitted at 0, held at 3 and 5 (count 2), then admitted at 12
        // returning 2. An elapsed time equal to the interval is admitted.
        if (intervalSeconds > elapsed) {
            auto count = suppressedSinceLast_.find(key);
            if (count == suppressedSinceLast_.end()) {
                suppressedSinceLast_.emplace(std::string(key), 1);
            } else {
                ++count->second;
            }
            return std::nullopt;
        }
        last->second = now;
    } else {
        lastLogged_.emplace(std::string(key), now);
    }
    std::int64_t held = 0;
    auto count = suppressedSinceLast_.find(key);
    if (count != suppressedSinceLast_.end()) {
        held = std::exchange(count->second, 0);
    } else {
        suppressedSinceLast_.emplace(std::string(key), 0);
    }
    return held;
}

} // namespace nvr
