#pragma once

#include "Platform/Time/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// English display texts of counts and spans, identical in every process locale.

// ---- Byte counts ----
// Style: decimal counts 1000 bytes to the KB, binary 1024 (the unit names stay "KB", "MB", ...).
enum class ByteCountStyle { decimal, binary };

// Allowed units, combinable with |. `all` stops at EB, the largest a 64-bit count reaches.
enum class ByteUnits : unsigned {
    bytes = 1u << 0,
    kb = 1u << 1,
    mb = 1u << 2,
    gb = 1u << 3,
    tb = 1u << 4,
    pb = 1u << 5,
    eb = 1u << 6,
    all = 0x7Fu,
};
constexpr ByteUnits operator|(ByteUnits a, ByteUnits b) {
    return static_cast<ByteUnits>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(ByteUnits set, ByteUnits unit) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(unit)) != 0;
}

// The rule:
//   - 0 is "Zero KB" ("Zero bytes" when KB is not allowed);
//   - otherwise the largest allowed unit not larger than the magnitude is used (the smallest allowed unit
//     when none is); below one KB that is bytes: "1 byte", "512 bytes";
//   - the value in that unit is rounded half away from zero to 0 fraction digits for bytes and KB, 1 for MB,
//     2 for GB and larger; trailing fraction zeros and a bare point are dropped ("1 GB", "1.5 GB", "1.23 GB");
//     when rounding reaches the next allowed unit's size, the next unit is used ("1 MB", not "1,000 KB");
//   - the whole part groups thousands with "," ("1,023 bytes" in the binary style);
//   - a negative count is the positive text with "-" in front.
// Examples (decimal): 0 "Zero KB", 1 "1 byte", 999 "999 bytes", 1000 "1 KB", 1500 "2 KB",
// 1500000 "1.5 MB", 1234567890 "1.23 GB". (binary): 1024 "1 KB", 1536 "2 KB", 1610612736 "1.5 GB".
std::string formatByteCount(std::int64_t bytes, ByteCountStyle style = ByteCountStyle::decimal,
                            ByteUnits allowed = ByteUnits::all);

// ---- Spans ----
enum class SpanUnits : unsigned {
    days = 1u << 0,
    hours = 1u << 1,
    minutes = 1u << 2,
    seconds = 1u << 3,
};
constexpr SpanUnits operator|(SpanUnits a, SpanUnits b) {
    return static_cast<SpanUnits>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(SpanUnits set, SpanUnits unit) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(unit)) != 0;
}

// A span in the full units style: "3 days, 4 hours", "1 hour", "2 days".
// The rule: the span is truncated to whole seconds and split over the allowed units from the largest down
// (the smallest allowed unit keeps the truncated remainder); units whose value is 0 are left out; of the
// rest at most `maximumUnitCount` are shown, largest first, joined with ", "; a span with no non-zero unit
// is "0 " + the smallest allowed unit's plural ("0 hours"); singular for exactly 1 ("1 day").
// A negative span is the text of its magnitude with "-" in front. nullopt for a non-finite span, an empty
// unit set or a maximumUnitCount below 1.
std::optional<std::string> formatSpan(double seconds, SpanUnits allowed = SpanUnits::days | SpanUnits::hours,
                                      int maximumUnitCount = 2);

// ---- Relative times ----
// `date` relative to `reference` in the full units style: "2 hours ago", "in 5 minutes", "1 day ago".
// The rule: the difference is truncated toward zero in the largest unit it reaches of
// year (365 days), month (30 days), week (7 days), day, hour, minute, second; a difference under one
// second (and a NaN) is "now"; past is "N units ago", future "in N units", singular for 1.
std::string formatRelativeTime(Date date, Date reference);
inline std::string formatRelativeTimeFromNow(Date date) {
    return formatRelativeTime(date, Date::now());
}

} // namespace platform
