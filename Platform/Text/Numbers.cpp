/*
 * Strict text-to-number parsing and double formatting that ignores the process locale. The integer
 * parsers share two helpers: splitSign strips one sign and checks that only ASCII digits remain,
 * and magnitude adds those digits up against a limit that parseSigned picks per type.
 * parseDecimalDouble checks its grammar before calling std::from_chars, and it falls back on
 * parseDoubleC (strtod_l under a "C" locale made once) only to tell overflow from underflow.
 * formatDouble rewrites std::to_chars's shortest scientific form as plain notation for middle
 * magnitudes.
 */
#include "Platform/Text/Numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace platform {
namespace {

// Splits off the sign; nullopt-signalled by returning false when the text has no digits after it.
bool splitSign(std::string_view& text, bool& negative, LeadingPlus plus) {
    negative = false;
    if (!text.empty() && (text.front() == '-' || (text.front() == '+' && plus == LeadingPlus::allowed))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The magnitude of an all-digit text, or nullopt past `limit`.
std::optional<std::uint64_t> magnitude(std::string_view digits, std::uint64_t limit) {
    std::uint64_t v = 0;
    for (char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // The test runs before multiplying, so v never wraps: v * 10 + d fits exactly when v <=
        // (limit - d) / 10. With limit 127 and v = 12, d = 8 gives 12 > 11 (128 is refused), while
        // d = 7 passes and gives 127.
        if (v > (limit - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

template <class T> std::optional<T> parseSigned(std::string_view text, LeadingPlus plus) {
    bool negative = false;
    if (!splitSign(text, negative, plus))
        return std::nullopt;
    const auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    // A negative value may go one past the positive maximum, so the type's minimum is accepted
    // (for int32, magnitude 2147483648).
    auto m = magnitude(text, negative ? maxPositive + 1 : maxPositive);
    if (!m)
        return std::nullopt;
    if (negative)
        return static_cast<T>(-static_cast<std::int64_t>(*m - 1) - 1);
    return static_cast<T>(*m);
}

locale_t cLocale() {
    // The function-local static is built on the first call and reused after that, and concurrent
    // first callers still create it only once.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

std::optional<std::int64_t> parseInt64(std::string_view text, LeadingPlus plus) {
    return parseSigned<std::int64_t>(text, plus);
}

std::optional<std::int32_t> parseInt32(std::string_view text, LeadingPlus plus) {
    return parseSigned<std::int32_t>(text, plus);
}

std::optional<std::uint64_t> parseUInt64(std::string_view text, LeadingPlus plus) {
    bool negative = false;
    if (!splitSign(text, negative, plus))
        return std::nullopt;
    auto m = magnitude(text, std::numeric_limits<std::uint64_t>::max());
    // Only a zero magnitude may carry "-", so "-0" gives 0 and "-1" gives nullopt.
    if (!m || (negative && *m != 0))
        return std::nullopt;
    return m;
}

std::optional<double> parseDoubleC(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // strtod itself skips leading white space, so that white space has to be refused here.
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return std::nullopt;
    default:
        break;
    }
    // strtod needs a terminated text; typical numbers fit the stack buffer.
    char small[64];
    std::string large;
    const char* s;
    if (text.size() < sizeof small) {
        text.copy(small, text.size());
        small[text.size()] = '\0';
        s = small;
    } else {
        large.assign(text);
        s = large.c_str();
    }
    char* end = nullptr;
    const double v = strtod_l(s, &end, cLocale());
    // strtod stops at the first byte it cannot use, including an embedded NUL, so stopping short
    // of the full length means trailing text, which is refused.
    if (end != s + text.size())
        return std::nullopt;
    return v;
}

std::optional<double> parseDecimalDouble(std::string_view text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // from_chars starts after any sign, and the sign is applied again at the end: "-1.5" parses
    // 1.5 and returns -1.5, and "-0" returns -0.0.
    const std::size_t numberStart = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    // There must be a digit on at least one side of the point: "." and "-." fail, while "5." and
    // ".5" pass.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as "inf", "0x1p4" or a blank, falls outside this grammar.
    if (i != text.size())
        return std::nullopt;
    // from_chars takes no leading "+"; its sign is put back afterwards.
    double value = 0;
    const auto r = std::from_chars(text.data() + numberStart, text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small: strtod tells which (an infinity or a zero).
        const auto rounded = parseDoubleC(text.substr(numberStart));
        // An infinity means the value overflowed and is refused; a zero or subnormal result from
        // underflow is kept.
        if (!rounded || !std::isfinite(*rounded))
            return std::nullopt;
        value = *rounded;
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return numberStart == 1 && text[0] == '-' ? -value : value;
}

std::string formatDouble(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Without this check zero would reach the exponent branch below and come out as "0e+00".
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";

    char buf[64];
    // With no precision given, this is the shortest form that reads back the same, e.g. 123.456 ->
    // "1.23456e+02".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const double magnitudeValue = std::fabs(value);
    if (magnitudeValue < 1e-4 || magnitudeValue >= 1e16)
        return std::string(sci); // "d[.ddd]e±XX", the exponent already at least two digits

    // Plain notation from the shortest significant digits and the decimal exponent.
    const std::size_t ePos = sci.find('e');
    std::string_view mantissa = sci.substr(0, ePos);
    int exponent = 0;
    // from_chars for an int accepts "-" but not "+", so a "+" is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    std::string out;
    if (negative)
        out += '-';
    if (exponent >= 0) {
        // For 123.456 the digits are "123456" and the exponent is 2, so 3 whole digits give
        // "123.456". For 1e15 the digits are "1" with 16 whole digits, so 15 zeros and ".0" are
        // added.
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, intDigits);
            out += '.';
            out.append(digits, intDigits, std::string::npos);
        }
    } else {
        // For 0.00025 the form is "2.5e-04", with exponent -4, which gives "0." followed by 3
        // zeros and then "25".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

} // namespace platform
