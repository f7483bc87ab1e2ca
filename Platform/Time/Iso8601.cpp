#include "Platform/Time/Iso8601.hpp"

#include "Platform/Time/Civil.hpp"

#include <cmath>

namespace platform {
namespace {

// Reads `n` ASCII digits at `p`; -1 when any is not a digit.
inline int digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(p[i]) - '0';
        if (d > 9)
            return -1;
        v = v * 10 + static_cast<int>(d);
    }
    return v;
}

} // namespace

std::optional<Date> parseInternetDateTime(std::string_view text, FractionalSeconds fraction) {
    // YYYY-MM-DDThh:mm:ss is 19 characters, the shortest zone "Z" one more.
    const std::size_t n = text.size();
    if (n < 20)
        return std::nullopt;
    const char* s = text.data();
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const int year = digits(s, 4);
    const int month = digits(s + 5, 2);
    const int day = digits(s + 8, 2);
    const int hour = digits(s + 11, 2);
    const int minute = digits(s + 14, 2);
    const int second = digits(s + 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    if (static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)))
        return std::nullopt;

    std::size_t i = 19;
    double frac = 0.0;
    if (s[i] == '.') {
        if (fraction == FractionalSeconds::without)
            return std::nullopt;
        ++i;
        const std::size_t start = i;
        std::int64_t num = 0;
        std::int64_t den = 1;
        while (i < n && static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0') <= 9) {
            if (i - start < 9) {
                num = num * 10 + (s[i] - '0');
                den *= 10;
            }
            ++i;
        }
        if (i == start)
            return std::nullopt;
        frac = static_cast<double>(num) / static_cast<double>(den);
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
        const int oh = digits(s + i + 1, 2);
        const int om = digits(s + i + 4, 2);
        if (oh < 0 || oh > 23 || om < 0 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    // Whole seconds from 2001 in integers, then the fraction: the double only ever holds the final sum.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - 11323;
    const std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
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
