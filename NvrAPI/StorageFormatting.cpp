/*
 * Display helpers for storage figures. Byte counts go to the platform formatter in binary style
 * with a chosen set of units. retention turns two millisecond stamps into a span of days and
 * hours. The saturating pair clamps 64-bit overflow to the type's limits instead of wrapping.
 */
#include "NvrAPI/StorageFormatting.hpp"

#include "Platform/Text/DisplayFormat.hpp"
#include "Platform/Time/Date.hpp"

#include <limits>

namespace nvr::storage_formatting {

using platform::ByteUnits;

std::string diskBytes(std::int64_t bytes) {
    return platform::formatByteCount(bytes, platform::ByteCountStyle::binary,
                                     ByteUnits::bytes | ByteUnits::kb | ByteUnits::mb | ByteUnits::gb | ByteUnits::tb);
}

std::string allUnitBytes(std::int64_t bytes) {
    return platform::formatByteCount(bytes, platform::ByteCountStyle::binary, ByteUnits::all);
}

std::optional<std::string> retention(std::int64_t oldestMs, std::int64_t newestMs) {
    // Equal stamps return early, so a zero span reads "Today" and never reaches the span
    // formatter.
    if (oldestMs == newestMs) {
        return "Today";
    }
    auto oldest = platform::Date::fromUnix(static_cast<double>(oldestMs) / 1000.0);
    auto newest = platform::Date::fromUnix(static_cast<double>(newestMs) / 1000.0);
    // Only days and hours are allowed. If the formatter can write nothing, the whole result is
    // absent rather than a bare " of footage".
    auto span = platform::formatSpan(newest - oldest, platform::SpanUnits::days | platform::SpanUnits::hours, 2);
    if (!span) {
        return std::nullopt;
    }
    return *span + " of footage";
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    // Addition overflows only when both operands share a sign, so the sign of b gives the
    // direction: max + 1 gives max, and min + -1 gives min.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t difference = 0;
    // Subtraction overflows only when the signs differ. A negative b pushes upward: max - (-1)
    // gives max, while min - 1 gives min.
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

} // namespace nvr::storage_formatting
