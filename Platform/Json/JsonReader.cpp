/*
 * Reads Boost.JSON values into C++ scalars, arrays and objects, throwing JsonDecodeError with the
 * value's path. JsonValueReader holds a pointer to a value plus its path. JsonArrayReader and
 * JsonObjectReader check the kind once at construction, keep a pointer to the array or object, and
 * extend the path per element or key. Every integer read goes through readInteger, which accepts
 * int64, uint64 and whole doubles within the target range. The lenient object readers call it
 * inside try/catch, so a failure becomes nullopt or a different error.
 */
#include "Platform/Json/JsonReader.hpp"

#include "Platform/Text/Numbers.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

namespace platform {
namespace {


// Null is separated from other mismatches here, so a null always reports valueNotFound with found
// "null" rather than typeMismatch.
[[noreturn]] void throwMismatchOrNull(const JsonValueReader& r, std::string_view expected) {
    if (r.isNull())
        throw JsonDecodeError(JsonDecodeError::Kind::valueNotFound, r.path(), std::string(expected), "null");
    r.throwTypeMismatch(expected);
}

// A JSON number as an integer in [lo, hi]; anything else fails with `expected` in the error.
template <class T> T readInteger(const JsonValueReader& r, std::string_view expected) {
    const boost::json::value& v = r.json();
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    switch (v.kind()) {
    case boost::json::kind::int64: {
        // Signed targets compare in int64. For unsigned targets a negative value is refused before
        // the cast to uint64, which would turn it into a huge number.
        const std::int64_t x = v.get_int64();
        if constexpr (std::is_signed_v<T>) {
            if (x >= static_cast<std::int64_t>(lo) && x <= static_cast<std::int64_t>(hi))
                return static_cast<T>(x);
        } else {
            if (x >= 0 && static_cast<std::uint64_t>(x) <= static_cast<std::uint64_t>(hi))
                return static_cast<T>(x);
        }
        // throwDataCorrupted never returns, so no case falls through into the next one.
        r.throwDataCorrupted(expected, std::to_string(x), "number out of range");
    }
    case boost::json::kind::uint64: {
        // uint64 values cannot be negative, so only the upper bound is tested. For example,
        // 3000000000 read as Int32 fails with found "3000000000".
        const std::uint64_t x = v.get_uint64();
        if (x <= static_cast<std::uint64_t>(hi))
            return static_cast<T>(x);
        r.throwDataCorrupted(expected, std::to_string(x), "number out of range");
    }
    case boost::json::kind::double_: {
        const double d = v.get_double();
        // Exclusive upper bounds are powers of two, so the comparisons are exact.
        const double upper = static_cast<double>(hi / 2 + 1) * 2.0;
        // isfinite rules out infinities and NaN. The lower bound as a double is exact (0, -2^31 or
        // -2^63), and -0.0 passes d >= 0, becoming 0.
        if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) && d < upper)
            return static_cast<T>(d);
        // An infinity is whole under trunc and reports "out of range". A NaN is not equal to
        // itself and reports "not an integer".
        r.throwDataCorrupted(expected, formatDouble(d),
                             std::trunc(d) == d ? "number out of range" : "number is not an integer");
    }
    // Strings, bools, arrays, objects and null land here, including integer text such as "5".
    default:
        throwMismatchOrNull(r, expected);
    }
}

} // namespace

bool JsonValueReader::isNull() const {
    return value_->is_null();
}

std::string_view JsonValueReader::kindName() const {
    return jsonKindName(*value_);
}

// found is the kind name of the value, not its content. readInteger's range errors instead pass
// the number itself as text.
void JsonValueReader::throwTypeMismatch(std::string_view expected, std::string_view description) const {
    throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, path_, std::string(expected), std::string(kindName()),
                          std::string(description));
}

void JsonValueReader::throwDataCorrupted(std::string_view expected, std::string_view found,
                                         std::string_view description) const {
    throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, path_, std::string(expected), std::string(found),
                          std::string(description));
}

std::string readJson(const JsonValueReader& r, std::type_identity<std::string>) {
    if (const auto* s = r.json().if_string())
        return std::string(s->data(), s->size());
    throwMismatchOrNull(r, "String");
}

bool readJson(const JsonValueReader& r, std::type_identity<bool>) {
    if (const auto* b = r.json().if_bool())
        return *b;
    throwMismatchOrNull(r, "Bool");
}

std::int32_t readJson(const JsonValueReader& r, std::type_identity<std::int32_t>) {
    return readInteger<std::int32_t>(r, "Int32");
}
std::int64_t readJson(const JsonValueReader& r, std::type_identity<std::int64_t>) {
    return readInteger<std::int64_t>(r, "Int64");
}
std::uint32_t readJson(const JsonValueReader& r, std::type_identity<std::uint32_t>) {
    return readInteger<std::uint32_t>(r, "UInt32");
}
std::uint64_t readJson(const JsonValueReader& r, std::type_identity<std::uint64_t>) {
    return readInteger<std::uint64_t>(r, "UInt64");
}

// Integers are converted with possible rounding: 9007199254740993 becomes 9007199254740992. No
// range check is needed, since every int64 and uint64 is within a double's range.
double readJson(const JsonValueReader& r, std::type_identity<double>) {
    const boost::json::value& v = r.json();
    switch (v.kind()) {
    case boost::json::kind::double_:
        return v.get_double();
    case boost::json::kind::int64:
        return static_cast<double>(v.get_int64());
    case boost::json::kind::uint64:
        return static_cast<double>(v.get_uint64());
    default:
        throwMismatchOrNull(r, "Double");
    }
}

// The return type makes this an owned copy, null included.
boost::json::value readJson(const JsonValueReader& r, std::type_identity<boost::json::value>) {
    return r.json();
}

JsonObjectReader readJson(const JsonValueReader& r, std::type_identity<JsonObjectReader>) {
    return JsonObjectReader(r);
}

JsonArrayReader readJson(const JsonValueReader& r, std::type_identity<JsonArrayReader>) {
    return JsonArrayReader(r);
}

// ---- arrays ----

JsonArrayReader::JsonArrayReader(const boost::json::value& value, std::string path)
    : JsonArrayReader(JsonValueReader(value, std::move(path))) {}

// A null value fails as valueNotFound and any other non-array as typeMismatch, both at the value's
// own path.
JsonArrayReader::JsonArrayReader(const JsonValueReader& value) : array_(value.json().if_array()), path_(value.path()) {
    if (!array_)
        throwMismatchOrNull(value, "Array");
}

std::size_t JsonArrayReader::size() const {
    return array_->size();
}

// Bounds are checked on every call. Index 5 of a 3-element array at "disks" reports path
// "disks[5]" and found "end of array (3 elements)".
JsonValueReader JsonArrayReader::operator[](std::size_t index) const {
    if (index >= array_->size())
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, jsonPathAppendingIndex(path_, index), "element",
                              "end of array (" + std::to_string(array_->size()) + " elements)");
    return JsonValueReader((*array_)[index], jsonPathAppendingIndex(path_, index));
}

// ---- objects ----

JsonObjectReader::JsonObjectReader(const boost::json::value& value, std::string path)
    : JsonObjectReader(JsonValueReader(value, std::move(path))) {}

JsonObjectReader::JsonObjectReader(const JsonValueReader& value)
    : object_(value.json().if_object()), path_(value.path()) {
    if (!object_)
        throwMismatchOrNull(value, "Object");
}

bool JsonObjectReader::contains(std::string_view key) const {
    return object_->contains(key);
}

bool JsonObjectReader::hasValue(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    return v && !v->is_null();
}

// find returns null members too. present drops them, which lets optional treat null like a missing
// key.
std::optional<JsonValueReader> JsonObjectReader::find(std::string_view key) const {
    if (const auto* v = object_->if_contains(key))
        return JsonValueReader(*v, jsonPathAppendingKey(path_, key));
    return std::nullopt;
}

std::optional<JsonValueReader> JsonObjectReader::present(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    return JsonValueReader(*v, jsonPathAppendingKey(path_, key));
}

// A bare pointer lets the scalar readers skip building a path string unless a read fails.
const boost::json::value* JsonObjectReader::lookup(std::string_view key) const {
    return object_->if_contains(key);
}

bool JsonObjectReader::isNullValue(const boost::json::value& v) {
    return v.is_null();
}

JsonValueReader JsonObjectReader::at(std::string_view key) const {
    if (const auto* v = object_->if_contains(key))
        return JsonValueReader(*v, jsonPathAppendingKey(path_, key));
    throwKeyNotFound(key);
}

// Key "Id" on an object at "disks[3]" gives path "disks[3].Id". Expected and found stay empty, so
// the message has no expected/found clause.
void JsonObjectReader::throwKeyNotFound(std::string_view key, std::string_view description) const {
    std::string text =
        description.empty() ? "No value associated with key \"" + std::string(key) + "\"" : std::string(description);
    throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, jsonPathAppendingKey(path_, key), {}, {},
                          std::move(text));
}

void JsonObjectReader::throwValueNotFound(std::string_view key) const {
    throw JsonDecodeError(JsonDecodeError::Kind::valueNotFound, jsonPathAppendingKey(path_, key), "value", "null");
}

// A uint64 value is written in full. A double, even a whole one such as 5.0, gives an empty
// string.
std::string JsonObjectReader::lenientString(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (!v)
        return {};
    if (const auto* s = v->if_string())
        return std::string(s->data(), s->size());
    if (const auto* i = v->if_int64())
        return std::to_string(*i);
    if (const auto* u = v->if_uint64())
        return std::to_string(*u);
    return {};
}

// Every failure of integerOrIntegerText folds into 0, whether from a missing key, null or
// unreadable text, so 0 and "absent" cannot be told apart.
std::int64_t JsonObjectReader::lenientInt64(std::string_view key) const {
    return integerOrIntegerText(key).value_or(0);
}

// Among digit strings only exactly "1" is true: "0", "01" and "2" are false, as are "yes" and "t".
bool JsonObjectReader::lenientBool(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (!v)
        return false;
    if (const auto* b = v->if_bool())
        return *b;
    if (const auto* i = v->if_int64())
        return *i != 0;
    if (const auto* u = v->if_uint64())
        return *u != 0;
    if (const auto* d = v->if_double())
        return std::trunc(*d) == *d && *d != 0 && std::fabs(*d) < 9.2e18; // an integer written as 1.0 or 1e2
    if (const auto* s = v->if_string()) {
        const std::string_view t(s->data(), s->size());
        if (t == "1")
            return true;
        if (t.size() != 4)
            return false;
        // Only ASCII letters can lower-case into "true".
        for (std::size_t i = 0; i < 4; ++i)
            if ((t[i] | 0x20) != "true"[i])
                return false;
        return true;
    }
    return false;
}

// int64 is returned directly. uint64 and double go through readInteger, whose range or non-whole
// error becomes nullopt, so 2.5 and 1e19 give nullopt while 80.0 gives 80.
std::optional<std::int64_t> JsonObjectReader::integerOrIntegerText(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (!v)
        return std::nullopt;
    if (const auto* i = v->if_int64())
        return *i;
    if (v->is_uint64() || v->is_double()) {
        try {
            // The reader has an empty path, since the error it might carry is discarded.
            return readInteger<std::int64_t>(JsonValueReader(*v), "Int64");
        } catch (const JsonDecodeError&) {
            return std::nullopt;
        }
    }
    if (const auto* s = v->if_string())
        return parseInt64(std::string_view(s->data(), s->size()));
    return std::nullopt;
}

// Unlike lenientBool, JSON numbers are not accepted: 1 and 0 as numbers give nullopt, and only
// their string forms count.
std::optional<bool> JsonObjectReader::boolOrBoolText(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (!v)
        return std::nullopt;
    if (const auto* b = v->if_bool())
        return *b;
    if (const auto* s = v->if_string()) {
        const std::string_view t(s->data(), s->size());
        if (t == "1")
            return true;
        if (t == "0")
            return false;
        // Compares against an all-lower-case word by setting the ASCII case bit of each byte of t,
        // so "False" and "FALSE" both match "false".
        auto equalsFolded = [t](std::string_view word) {
            if (t.size() != word.size())
                return false;
            for (std::size_t i = 0; i < t.size(); ++i)
                if ((t[i] | 0x20) != word[i])
                    return false;
            return true;
        };
        if (equalsFolded("true"))
            return true;
        if (equalsFolded("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<double> JsonObjectReader::numberOrNumberText(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (!v)
        return std::nullopt;
    if (v->is_number())
        return readJson(JsonValueReader(*v), std::type_identity<double>{});
    if (const auto* s = v->if_string())
        return parseDoubleC(std::string_view(s->data(), s->size()));
    return std::nullopt;
}

std::string JsonObjectReader::textOrInteger(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (v) {
        if (const auto* s = v->if_string())
            return std::string(s->data(), s->size());
        if (const auto* i = v->if_int64())
            return std::to_string(*i);
        if (v->is_uint64() || v->is_double()) {
            try {
                // The empty catch lets a uint64 or double that is not an in-range whole number
                // reach the typeMismatch below, with found "integer" or "number".
                return std::to_string(readInteger<std::int64_t>(JsonValueReader(*v), "Int64"));
            } catch (const JsonDecodeError&) {
            }
        }
    }
    // A missing key reports found "nothing" at the key's path, and null reports found "null".
    throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, jsonPathAppendingKey(path_, key), "String",
                          v ? std::string(jsonKindName(*v)) : "nothing", "Expected String or Int");
}

std::string JsonObjectReader::textOrNumber(std::string_view key) const {
    const auto* v = object_->if_contains(key);
    if (v) {
        if (const auto* s = v->if_string())
            return std::string(s->data(), s->size());
        if (v->is_number())
            return formatDouble(readJson(JsonValueReader(*v), std::type_identity<double>{}));
    }
    throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, jsonPathAppendingKey(path_, key), "String",
                          v ? std::string(jsonKindName(*v)) : "nothing", "Expected String or Double");
}

// int64 and uint64 both report "integer", while a double reports "number" even when whole, such as
// 5.0. The name reflects how the value is stored, not whether it is whole.
std::string_view jsonKindName(const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
        return "integer";
    case boost::json::kind::double_:
        return "number";
    case boost::json::kind::string:
        return "string";
    case boost::json::kind::array:
        return "array";
    case boost::json::kind::object:
        return "object";
    }
    return "unknown";
}

} // namespace platform
