// Internet date-time texts through the strict parser and the recorder's flexible parser. Properties:
//   - a parsed date formats (three fraction digits) to a text that parses back to the same millisecond, and
//     without a fraction to the same second;
//   - "either" accepts exactly what "required" or "without" accepts, with the same value;
//   - the flexible parser reads what the strict one reads with "either", to the same value;
//   - any finite date within the years 0000...9999 formats to a text that parses back to the same millisecond.
#include "NvrAPI/FlexibleISO8601DateParser.hpp"
#include "Platform/Time/Iso8601.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using platform::Date;
using platform::FractionalSeconds;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "property broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

bool sameDate(const std::optional<Date>& a, const std::optional<Date>& b) {
    return a.has_value() == b.has_value() &&
           (!a || a->timeIntervalSinceReferenceDate() == b->timeIntervalSinceReferenceDate());
}

// format -> parse -> format gives the same text, with and without the fraction.
void checkFormatRoundTrip(Date date) {
    for (auto fraction : {FractionalSeconds::required, FractionalSeconds::without}) {
        const std::string text = platform::formatInternetDateTime(date, fraction);
        auto parsed = platform::parseInternetDateTime(text, fraction);
        if (!parsed)
            fail("a formatted date does not parse", text);
        const std::string again = platform::formatInternetDateTime(*parsed, fraction);
        if (again != text)
            fail("a formatted date parses to another instant", text + " -> " + again);
    }
    const std::string flexible = nvr::FlexibleISO8601DateParser::string(date);
    auto parsed = nvr::FlexibleISO8601DateParser().parse(flexible);
    if (!parsed || nvr::FlexibleISO8601DateParser::string(*parsed) != flexible)
        fail("the flexible parser does not read its own text back", flexible);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto either = platform::parseInternetDateTime(text, FractionalSeconds::either);
    const auto required = platform::parseInternetDateTime(text, FractionalSeconds::required);
    const auto without = platform::parseInternetDateTime(text, FractionalSeconds::without);
    if (required && without)
        fail("a text both with and without a fraction", std::string(text));
    if (!sameDate(either, required ? required : without))
        fail("either differs from required/without", std::string(text));
    if (!sameDate(nvr::FlexibleISO8601DateParser().parse(text), either))
        fail("the flexible parser differs from the strict one", std::string(text));
    if (either)
        checkFormatRoundTrip(*either);

    // The same bytes as an instant.
    if (size >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        // Years 0000...9999 lie between about -63.1e9 and +252.4e9 seconds from 2001.
        if (std::isfinite(seconds) && seconds > -63.0e9 && seconds < 252.0e9)
            checkFormatRoundTrip(Date(seconds));
        else
            (void)platform::formatInternetDateTime(Date(seconds)); // must not crash on any double
    }
    return 0;
}
