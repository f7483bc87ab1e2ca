/*
 * Implements the shared JSON readers behind every wire record: object and key lookup, required and
 * optional strings, the lenient string-or-number readers, and the conversion of decode failures
 * into NVRError. Each reader returns a copy of the text. On failure it throws
 * platform::JsonDecodeError naming the key, the expected kind and the kind found. Errors about a
 * whole value carry an empty path for callers to prefix.
 */
#include "NvrNet/Wire/WireJson.hpp"

#include "NvrAPI/NVRError.hpp"
#include "Platform/Text/Numbers.hpp"

#include <cmath>
#include <limits>

namespace nvr::wire {

using platform::JsonDecodeError;

std::string_view kindName(const boost::json::value& value) { return platform::jsonKindName(value); }

void throwTypeMismatch(std::string path, std::string_view expected, const boost::json::value& found,
                       std::string description) {
    throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, std::move(path), std::string(expected),
                          std::string(kindName(found)), std::move(description));
}

const boost::json::object& objectOf(const boost::json::value& value) {
    const auto* object = value.if_object();
    if (!object)
        throwTypeMismatch({}, "Object", value);
    return *object;
}

const boost::json::value& requiredValue(const boost::json::object& object, std::string_view key) {
    const auto* v = object.if_contains(key);
    if (!v)
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, std::string(key), {}, {},
                              "No value associated with key \"" + std::string(key) + "\"");
    // A present null is reported as valueNotFound, separate from the keyNotFound of a missing key,
    // so callers can tell the two apart.
    if (v->is_null())
        throw JsonDecodeError(JsonDecodeError::Kind::valueNotFound, std::string(key), "value", "null");
    return *v;
}

std::string requiredString(const boost::json::object& object, std::string_view key) {
    const auto& v = requiredValue(object, key);
    const auto* s = v.if_string();
    if (!s)
        throwTypeMismatch(std::string(key), "String", v);
    // Copying by data and size keeps any embedded NUL characters in the text.
    return std::string(s->data(), s->size());
}

std::optional<std::string> optionalString(const boost::json::object& object, std::string_view key) {
    const auto* v = object.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    const auto* s = v->if_string();
    if (!s)
        throwTypeMismatch(std::string(key), "String", *v);
    return std::string(s->data(), s->size());
}

namespace {

[[noreturn]] void throwLenient(std::string_view key, const boost::json::value* v, const char* description) {
    throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, std::string(key), "String",
                          v ? std::string(kindName(*v)) : std::string("nothing"), description);
}

} // namespace

std::string textOrInteger(const boost::json::object& object, std::string_view key) {
    const auto* v = object.if_contains(key);
    if (v) {
        if (const auto* s = v->if_string())
            return std::string(s->data(), s->size());
        if (const auto* i = v->if_int64())
            return std::to_string(*i);
        // A whole number written as 17.0 or 1.7e1 is still an integer to a JSON decoder; 17.5 is not, and
        // neither is anything beyond the signed 64-bit range.
        if (const auto* d = v->if_double()) {
            // Example: 1.7e1 passes every test and gives "17". 17.5 fails the trunc test, and 1e19
            // fails the upper bound, which is exclusive because 2^63 is one past the largest
            // int64.
            if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
                return std::to_string(static_cast<std::int64_t>(*d));
        }
        // Unsigned values above the int64 maximum, such as 18446744073709551615, are rejected, so
        // the result always fits the signed range.
        if (const auto* u = v->if_uint64()) {
            if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::to_string(*u);
        }
    }
    throwLenient(key, v, "Expected String or Int");
}

std::string textOrNumber(const boost::json::object& object, std::string_view key) {
    const auto* v = object.if_contains(key);
    if (v) {
        if (const auto* s = v->if_string())
            return std::string(s->data(), s->size());
        // Strings come back untouched. Every numeric kind goes through formatDouble, so an int64
        // or uint64 is first converted to double.
        if (const auto* d = v->if_double())
            return platform::formatDouble(*d);
        if (const auto* i = v->if_int64())
            return platform::formatDouble(static_cast<double>(*i));
        if (const auto* u = v->if_uint64())
            return platform::formatDouble(static_cast<double>(*u));
    }
    throwLenient(key, v, "Expected String or Double");
}

void rethrowAsDecodingError(const std::exception_ptr& error) {
    throw NVRError::decodingError(error);
}

} // namespace nvr::wire
