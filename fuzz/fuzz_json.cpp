// The JSON parse of outside text. Whatever parses serialises to a text that parses to the same numbers,
// bit for bit as doubles, in the same shape with the same strings; integers stay the same integers. A double
// the writer puts as a whole number (80 for 80.0000000000000001) may come back as an integer of that value,
// so from the second round trip on the value and its text must not change at all.
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

bool hasNonFinite(const boost::json::value& v) {
    if (const auto* d = v.if_double())
        return !std::isfinite(*d);
    if (const auto* a = v.if_array()) {
        for (const auto& e : *a)
            if (hasNonFinite(e))
                return true;
    } else if (const auto* o = v.if_object()) {
        for (const auto& kv : *o)
            if (hasNonFinite(kv.value()))
                return true;
    }
    return false;
}

// Same shape and strings; numbers equal as doubles to the bit, and integers equal as integers.
bool sameValue(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_number() && b.is_number()) {
        const double da = platform::JsonValueReader(a).as<double>();
        const double db = platform::JsonValueReader(b).as<double>();
        if (std::bit_cast<std::uint64_t>(da) != std::bit_cast<std::uint64_t>(db))
            return false;
        if (!a.is_double() && !b.is_double())
            return a == b;
        return true;
    }
    if (a.kind() != b.kind())
        return false;
    if (const auto* x = a.if_array()) {
        const auto& y = b.get_array();
        if (x->size() != y.size())
            return false;
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameValue((*x)[i], y[i]))
                return false;
        return true;
    }
    if (const auto* x = a.if_object()) {
        const auto& y = b.get_object();
        if (x->size() != y.size())
            return false;
        auto i = x->begin();
        auto j = y.begin();
        for (; i != x->end(); ++i, ++j)
            if (i->key() != j->key() || !sameValue(i->value(), j->value()))
                return false;
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    boost::json::value value;
    try {
        value = platform::parseJson(text);
    } catch (const platform::JsonDecodeError&) {
        return 0;
    }
    std::string written;
    try {
        written = platform::serializeJson(value);
    } catch (const std::invalid_argument&) {
        if (!hasNonFinite(value))
            std::abort(); // only an infinity has no JSON form
        return 0;
    }
    const auto again = platform::parseJson(written); // throws (and so fails) if our own output is not JSON
    if (!sameValue(value, again))
        std::abort();
    const std::string rewritten = platform::serializeJson(again);
    const auto third = platform::parseJson(rewritten);
    if (third != again || platform::serializeJson(third) != rewritten)
        std::abort();
    return 0;
}
