/*
 * Builds English display texts. formatByteCount picks the largest allowed unit the magnitude
 * reaches, rounds in it, and moves up one unit when rounding reaches the next unit's size.
 * formatSpan splits truncated seconds over the allowed units. formatRelativeTime counts in the
 * largest unit the difference reaches.
 */
#include "Platform/Text/DisplayFormat.hpp"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr std::array<std::string_view, 7> byteUnitNames = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};

// Bit i of ByteUnits names byteUnitNames[i]; index 2 gives mb.
constexpr ByteUnits byteUnitAt(int i) {
    return static_cast<ByteUnits>(1u << i);
}

std::string groupedThousands(std::uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counted from the right end, so the leading group may hold one, two or three digits.
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Index 0 (bytes) and 1 (KB) get no fraction digits, 2 (MB) gets one, and GB and larger get two.
int fractionDigitsFor(int unit) {
    return unit <= 1 ? 0 : (unit == 2 ? 1 : 2);
}

std::string plural(std::int64_t n, std::string_view singular) {
    std::string out = std::to_string(n);
    out += ' ';
    out += singular;
    if (n != 1)
        out += 's';
    return out;
}

} // namespace

std::string formatByteCount(std::int64_t bytes, ByteCountStyle style, ByteUnits allowed) {
    if (static_cast<unsigned>(allowed) == 0)
        allowed = ByteUnits::all;
    if (bytes == 0)
        return contains(allowed, ByteUnits::kb) ? "Zero KB" : "Zero bytes";

    const bool negative = bytes < 0;
    // Negated as unsigned, so the most negative int64 yields its magnitude 2^63 without overflow.
    const std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const long double base = style == ByteCountStyle::binary ? 1024.0L : 1000.0L;

    int smallest = -1;
    int unit = -1;
    long double unitSize = 1.0L;
    // unitSize is base^i. The smallest allowed unit is used for a value below every allowed unit:
    // 400000 bytes with only MB and GB allowed gives "0.4 MB".
    for (int i = 0; i < static_cast<int>(byteUnitNames.size()); ++i, unitSize *= base) {
        if (!contains(allowed, byteUnitAt(i)))
            continue;
        if (smallest < 0)
            smallest = i;
        if (unitSize <= static_cast<long double>(mag))
            unit = i;
    }
    if (unit < 0)
        unit = smallest;

    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    int fractionDigits = 0;
    // Decimal 999999 first lands in KB as 999.999, which rounds to 1000. That reaches the base, so
    // MB is tried: 0.999999 rounded to one digit is 1.0, which gives "1 MB".
    for (;;) {
        fractionDigits = fractionDigitsFor(unit);
        const long double scale = std::pow(10.0L, fractionDigits);
        const long double value = static_cast<long double>(mag) / std::pow(base, unit);
        const auto scaled = static_cast<std::uint64_t>(std::llroundl(value * scale));
        const auto scaleInt = static_cast<std::uint64_t>(scale);
        whole = scaled / scaleInt;
        fraction = scaled % scaleInt;
        // Rounded up to a whole next unit: say "1 MB" rather than "1,000 KB".
        if (unit + 1 < static_cast<int>(byteUnitNames.size()) && contains(allowed, byteUnitAt(unit + 1)) &&
            static_cast<long double>(whole) >= base) {
            ++unit;
            continue;
        }
        break;
    }

    std::string out;
    if (negative)
        out += '-';
    out += groupedThousands(whole);
    if (fraction != 0) {
        std::string f = std::to_string(fraction);
        // Pads the fraction to its digit count with leading zeros, then drops trailing zeros: 105
        // in GB becomes "1.05" and 150 becomes "1.5".
        f.insert(0, static_cast<std::size_t>(fractionDigits) - f.size(), '0');
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        out += '.';
        out += f;
    }
    out += ' ';
    if (unit == 0)
        out += (whole == 1 && fraction == 0) ? "byte" : "bytes";
    else
        out += byteUnitNames[static_cast<std::size_t>(unit)];
    return out;
}

std::optional<std::string> formatSpan(double seconds, SpanUnits allowed, int maximumUnitCount) {
    struct Unit {
        SpanUnits flag;
        std::int64_t size;
        std::string_view name;
    };
    static constexpr Unit units[] = {{SpanUnits::days, 86400, "day"},
                                     {SpanUnits::hours, 3600, "hour"},
                                     {SpanUnits::minutes, 60, "minute"},
                                     {SpanUnits::seconds, 1, "second"}};
    if (!std::isfinite(seconds) || static_cast<unsigned>(allowed) == 0 || maximumUnitCount < 1)
        return std::nullopt;
    const double magnitude = std::fabs(seconds);
    // The cap keeps the conversion below the int64 limit of about 9.22e18.
    if (magnitude >= 9.0e18)
        return std::nullopt;
    std::int64_t rest = static_cast<std::int64_t>(magnitude);

    std::vector<std::string> parts;
    std::string_view smallestName;
    // With days and hours allowed, 93784 seconds gives 1 day with 7384 left, then 2 hours with 184
    // left. The 184 seconds are dropped, giving "1 day, 2 hours".
    for (const Unit& u : units) {
        if (!contains(allowed, u.flag))
            continue;
        smallestName = u.name;
        const std::int64_t n = rest / u.size;
        rest %= u.size;
        // Units found after the limit still take their share of rest but are not shown, and units
        // that are zero do not count toward the limit.
        if (n != 0 && static_cast<int>(parts.size()) < maximumUnitCount)
            parts.push_back(plural(n, u.name));
    }
    // The sign is added only when something non-zero is shown, so -0.5 seconds gives "0 hours".
    std::string out = seconds < 0 && !parts.empty() ? "-" : "";
    if (parts.empty()) {
        out += "0 ";
        out += smallestName;
        out += 's';
        return out;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            out += ", ";
        out += parts[i];
    }
    return out;
}

std::string formatRelativeTime(Date date, Date reference) {
    const double delta = date - reference;
    if (std::isnan(delta) || std::fabs(delta) < 1.0)
        return "now";
    struct Unit {
        double size;
        std::string_view name;
    };
    static constexpr Unit units[] = {
        {365.0 * 86400, "year"}, {30.0 * 86400, "month"}, {7.0 * 86400, "week"}, {86400, "day"},
        {3600, "hour"},          {60, "minute"},          {1, "second"}};
    const double magnitude = std::fabs(delta);
    // The first unit not larger than the magnitude is used: -7200 gives "2 hours ago", and 40 days
    // ahead gives "in 1 month".
    for (const Unit& u : units) {
        if (magnitude < u.size)
            continue;
        const double count = std::trunc(magnitude / u.size);
        // Clamped so that a huge or infinite difference still converts to an int64 within range.
        const auto n = count >= 9.0e18 ? std::int64_t(9'000'000'000'000'000'000) : static_cast<std::int64_t>(count);
        std::string text = plural(n, u.name);
        return delta < 0 ? text + " ago" : "in " + text;
    }
    return "now";
}

} // namespace platform
