// C-locale number texts. Properties:
//   - the strict integer readers agree with std::from_chars on the same text (after an allowed "+"), and a
//     value read as Int32 is the same Int64;
//   - a number read by parseDoubleC, and any double given as the input's first 8 bytes, formats with
//     formatDouble to a text that parseDoubleC reads back to the same double (bit for bit; any NaN as a NaN).
#include "Platform/Text/Numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "property broken: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

template <class T> std::optional<T> reference(std::string_view text, platform::LeadingPlus plus) {
    if (plus == platform::LeadingPlus::allowed && !text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    bool negativeZero = false;
    if constexpr (std::is_unsigned_v<T>) {
        // "-0", "-000" read as 0.
        negativeZero =
            text.size() > 1 && text.front() == '-' && text.find_first_not_of('0', 1) == std::string_view::npos;
        if (negativeZero)
            text.remove_prefix(1);
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkFormat(double value) {
    const std::string text = platform::formatDouble(value);
    auto back = platform::parseDoubleC(text);
    if (!back || !sameDouble(*back, value))
        fail("formatDouble does not read back", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto plus : {platform::LeadingPlus::allowed, platform::LeadingPlus::rejected}) {
        const auto i64 = platform::parseInt64(text, plus);
        const auto i32 = platform::parseInt32(text, plus);
        const auto u64 = platform::parseUInt64(text, plus);
        if (i64 != reference<std::int64_t>(text, plus))
            fail("parseInt64 differs from from_chars", text);
        if (i32 != reference<std::int32_t>(text, plus))
            fail("parseInt32 differs from from_chars", text);
        if (u64 != reference<std::uint64_t>(text, plus))
            fail("parseUInt64 differs from from_chars", text);
        if (i32 && i64 != *i32)
            fail("Int32 is not the same Int64", text);
    }
    if (auto d = platform::parseDoubleC(text))
        checkFormat(*d);
    if (size >= sizeof(double)) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        checkFormat(raw);
    }
    return 0;
}
