#pragma once

// The ways a request to a peer that stops answering can end: through the connection's read time-out, through
// the request's own deadline, or through whichever of the two runs first when both are due at once.

#include <chrono>
#include <optional>
#include <vector>

namespace testing_support {

struct SilentPeerTimers {
    const char* name;
    std::optional<std::chrono::milliseconds> readTimeout;
    std::chrono::milliseconds deadline;
};

inline const std::vector<SilentPeerTimers>& silentPeerTimers() {
    using namespace std::chrono_literals;
    static const std::vector<SilentPeerTimers> timers = {
        {"the read time-out alone", 200ms, 60s},
        {"the deadline alone", std::nullopt, 200ms},
        {"both due at once", 250ms, 250ms},
    };
    return timers;
}

} // namespace testing_support
