#include "Platform/Time/Iso8601.hpp"

#include "Platform/Time/Civil.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Non-zero unless every byte of `v` selected by `mask` (0xFF per selected byte) is an ASCII digit. A byte
// below '0' borrows from its neighbour and one above '9' carries into it, but either way it flags itself,
// so a valid text is never rejected and an invalid one never passes.
inline std::uint64_t nonDigits(std::uint64_t v, std::uint64_t mask) {
    const std::uint64_t t = v & mask;
    const std::uint64_t below = t - (0x3030303030303030ULL & mask);
    const std::uint64_t above = t + (0x4646464646464646ULL & mask);
    return (below | above) & (0x8080808080808080ULL & mask);
}

inline unsigned d(const char* p) {
    return static_cast<unsigned>(p[0] - '0');
}
inline unsigned two(const char* p) {
    return d(p) * 10 + d(p + 1);
}

// Days from 1970-01-01 for years 0...9999 in unsigned arithmetic (shifted by 400 years to stay positive),
// counting the year from March so that a leap day falls at its end.
[[gnu::always_inline]] inline std::int64_t daysFromCivilFast(unsigned year, unsigned month, unsigned day) {
    static constexpr std::uint16_t daysBeforeMonth[13] = {0, 306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
    const unsigned y = year + 400 - (month <= 2 ? 1 : 0);
    const unsigned centuries = y / 100;
    return static_cast<std::int64_t>(y * 365 + y / 4 - centuries + centuries / 4 + daysBeforeMonth[month] + day - 1) -
           719468 - 146097;
}

} // namespace

std::optional<Date> parseInternetDateTime(std::string_view text, FractionalSeconds fraction) {
    // YYYY-MM-DDThh:mm:ss is 19 characters, the shortest zone "Z" one more.
    const std::size_t n = text.size();
    if (n < 20)
        return std::nullopt;
    const char* s = text.data();
    // The fixed 19-character prefix as three overlapping little-endian words: bytes 0-7 "YYYY-MM-",
    // 8-15 "DDThh:mm" and 11-18 "hh:mm:ss". Separators and digits are checked word by word, then each
    // digit pair becomes its number with one multiply: byte k of (t * 10 + (t >> 8)) is 10 * t[k] + t[k+1].
    const std::uint64_t w0 = load8(s);
    const std::uint64_t w1 = load8(s + 8);
    const std::uint64_t w2 = load8(s + 11);
    constexpr std::uint64_t m0 = 0x00FFFF00FFFFFFFFULL, m1 = 0xFFFF00FFFF00FFFFULL, m2 = 0xFFFF000000000000ULL;
    const std::uint64_t wrongSeparators = ((w0 & 0xFF0000FF00000000ULL) ^ 0x2D00002D00000000ULL) |
                                          ((w1 & 0x0000FF0000FF0000ULL) ^ 0x00003A0000540000ULL) |
                                          ((w2 & 0x0000FF0000000000ULL) ^ 0x00003A0000000000ULL);
    if ((wrongSeparators | nonDigits(w0, m0) | nonDigits(w1, m1) | nonDigits(w2, m2)) != 0)
        return std::nullopt;
    // Digit values with the separator bytes zeroed, so no byte borrows from or carries into its neighbour.
    const std::uint64_t t0 = (w0 & m0) - (0x3030303030303030ULL & m0);
    const std::uint64_t t1 = (w1 & m1) - (0x3030303030303030ULL & m1);
    const std::uint64_t t2 = (w2 & m2) - (0x3030303030303030ULL & m2);
    const std::uint64_t p0 = t0 * 10 + (t0 >> 8);
    const std::uint64_t p1 = t1 * 10 + (t1 >> 8);
    const std::uint64_t p2 = t2 * 10 + (t2 >> 8);
    const auto year = static_cast<unsigned>((p0 & 0xFF) * 100 + ((p0 >> 16) & 0xFF));
    const auto month = static_cast<unsigned>((p0 >> 40) & 0xFF);
    const auto day = static_cast<unsigned>(p1 & 0xFF);
    const auto hour = static_cast<unsigned>((p1 >> 24) & 0xFF);
    const auto minute = static_cast<unsigned>((p1 >> 48) & 0xFF);
    const auto second = static_cast<unsigned>((p2 >> 48) & 0xFF);
    if ((month - 1 > 11) | (day == 0) | (hour > 23) | (minute > 59) | (second > 59))
        return std::nullopt;
    if (day > 28 && day > daysInMonth(year, month))
        return std::nullopt;

    std::size_t i = 19;
    double frac = 0.0;
    if (s[i] == '.') {
        if (fraction == FractionalSeconds::without)
            return std::nullopt;
        ++i;
        const std::size_t start = i;
        std::int64_t num = 0;
        while (i < n && static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0') <= 9) {
            if (i - start < 9)
                num = num * 10 + (s[i] - '0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        // A multiply instead of a divide: it may differ from the exact quotient in the last bit of the
        // fraction, far below what the sum with the whole seconds keeps.
        static constexpr double scale[] = {0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
        frac = static_cast<double>(num) * scale[std::min<std::size_t>(i - start, 9)];
    } else if (fraction == FractionalSeconds::required) {
        return std::nullopt;
    }

    if (i >= n)
        return std::nullopt;
    int offsetSeconds = 0;
    if (s[i] == 'Z') {
        if (i + 1 != n)
            return std::nullopt;
    } else if (s[i] == '+' || s[i] == '-') {
        if (n - i != 6 || s[i + 3] != ':')
            return std::nullopt;
        const unsigned char* o = reinterpret_cast<const unsigned char*>(s + i);
        if (o[1] - '0' > 9u || o[2] - '0' > 9u || o[4] - '0' > 9u || o[5] - '0' > 9u)
            return std::nullopt;
        const unsigned oh = two(s + i + 1);
        const unsigned om = two(s + i + 4);
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = static_cast<int>(oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    // Whole seconds from 2001 in integers, then the fraction: the double only ever holds the final sum.
    const std::int64_t days = daysFromCivilFast(year, month, day) - 11323;
    const std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // A zone offset can move the first and last days of the four-digit years out of them in UTC
    // ("0000-01-01T10:00:00+23:00" is in the year -1): such an instant has no internet date-time form of its
    // own to be written back as, so it is refused like any other year beyond 0000...9999.
    constexpr std::int64_t firstSecond = -63145526400; // 0000-01-01T00:00:00Z
    constexpr std::int64_t endSecond = 252423993600;   // 10000-01-01T00:00:00Z
    if (secs < firstSecond || secs >= endSecond)
        return std::nullopt;
    if (frac == 0.0)
        return Date(static_cast<double>(secs));
    return Date(static_cast<double>(secs) + frac);
}

std::size_t formatInternetDateTime(Date date, FractionalSeconds fraction, char* out) {
    const CivilDateTime c = civilDateTime(date, 0);
    char* p = out;
    auto put2 = [&p](unsigned v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    std::int64_t year = c.year;
    if (year < 0 || year > 9999) {
        // Beyond four digits: sign and all digits, as an extended year.
        *p++ = year < 0 ? '-' : '+';
        std::uint64_t y = year < 0 ? static_cast<std::uint64_t>(-year) : static_cast<std::uint64_t>(year);
        char tmp[24];
        int k = 0;
        do {
            tmp[k++] = static_cast<char>('0' + y % 10);
            y /= 10;
        } while (y != 0 || k < 4);
        while (k > 0)
            *p++ = tmp[--k];
    } else {
        const auto y = static_cast<unsigned>(year);
        put2(y / 100);
        put2(y % 100);
    }
    *p++ = '-';
    put2(c.month);
    *p++ = '-';
    put2(c.day);
    *p++ = 'T';
    put2(c.hour);
    *p++ = ':';
    put2(c.minute);
    *p++ = ':';
    put2(c.second);
    if (fraction != FractionalSeconds::without) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + c.millisecond / 100);
        put2(c.millisecond % 100);
    }
    *p++ = 'Z';
    return static_cast<std::size_t>(p - out);
}

std::string formatInternetDateTime(Date date, FractionalSeconds fraction) {
    char buf[internetDateTimeMaxLength];
    return std::string(buf, formatInternetDateTime(date, fraction, buf));
}

} // namespace platform
