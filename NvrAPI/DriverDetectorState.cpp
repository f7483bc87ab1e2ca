/*
 * Equality and progress for the driver detection state. A found driver compares its id, its sizes
 * and, through textEqual, its texts; a whole state compares counters, completion, current name and
 * the found list in order.
 */
#include "NvrAPI/DriverDetectorState.hpp"

#include "NvrAPI/TextEquality.hpp"

#include <algorithm>

namespace nvr {

using detail::textEqual;

bool operator==(const DriverDetectorFoundDriver& a, const DriverDetectorFoundDriver& b) {
    return a.id == b.id && textEqual(a.type, b.type) && textEqual(a.friendlyType, b.friendlyType) &&
           textEqual(a.codec, b.codec) && a.width == b.width && a.height == b.height;
}

double DriverDetectorState::progress() const {
    if (max <= 0)
        return 0.0;
    // E.g. current 3 and max 4 give 0.75, while current 5 and max 4 are capped at 1.
    return std::min(static_cast<double>(current) / static_cast<double>(max), 1.0);
}

bool operator==(const DriverDetectorState& a, const DriverDetectorState& b) {
    return a.current == b.current && a.max == b.max && a.isCompleted == b.isCompleted &&
           textEqual(a.currentName, b.currentName) && a.foundDrivers == b.foundDrivers;
}

} // namespace nvr
