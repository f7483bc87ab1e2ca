#pragma once

// Reading helpers shared by the recorder's wire records. Each record's `...FromJson` reads one JSON value and
// throws platform::JsonDecodeError whose path is relative to that value; nested records and arrays put their
// key or index in front, so an error names the failing value from the top of the reply ("[3].Port").
// Nothing here builds a path unless a read fails: these records are decoded by the thousand.

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvr::wire {

// The JSON type's name as decode errors report it ("string", "integer", "null"...).
std::string_view kindName(const boost::json::value& value);

// The value as an object; anything else fails with typeMismatch at the record's own path "".
const boost::json::object& objectOf(const boost::json::value& value);

// A required JSON string: a missing key fails with keyNotFound, null with valueNotFound, another type with
// typeMismatch.
std::string requiredString(const boost::json::object& object, std::string_view key);
// An optional JSON string: missing or null gives nullopt; another type fails with typeMismatch.
std::optional<std::string> optionalString(const boost::json::object& object, std::string_view key);
// The lenient forms: a JSON string as it is, else a signed 64-bit integer as its decimal text (else a
// typeMismatch, described "Expected String or Int"), or any JSON number as platform::formatDouble writes it
// (described "Expected String or Double"). Missing and null keys fail the same way.
std::string textOrInteger(const boost::json::object& object, std::string_view key);
std::string textOrNumber(const boost::json::object& object, std::string_view key);

[[noreturn]] void throwTypeMismatch(std::string path, std::string_view expected, const boost::json::value& found,
                                    std::string description = {});

// Runs `decode` on a nested value, putting `prefix` (a key or "[i]") in front of the path of its error.
template <class F> decltype(auto) nested(std::string_view prefix, F&& decode) {
    try {
        return std::forward<F>(decode)();
    } catch (const platform::JsonDecodeError& e) {
        throw e.prefixed(prefix);
    }
}

// Every element of a JSON array through `decode(const boost::json::value&)`, in order; the value must be an
// array (typeMismatch at "" otherwise) and an element's error gets "[i]" in front.
template <class F> auto arrayOf(const boost::json::value& value, F&& decode) {
    using R = std::remove_cvref_t<std::invoke_result_t<F&, const boost::json::value&>>;
    const auto* array = value.if_array();
    if (!array)
        throwTypeMismatch({}, "Array", value);
    std::vector<R> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        try {
            out.push_back(decode((*array)[i]));
        } catch (const platform::JsonDecodeError& e) {
            throw e.prefixed(platform::jsonPathAppendingIndex({}, i));
        }
    }
    return out;
}

// An optional array under `key`: missing or null gives nullopt, anything but an array fails.
template <class F> auto optionalArray(const boost::json::object& object, std::string_view key, F&& decode) {
    using V = decltype(arrayOf(std::declval<const boost::json::value&>(), decode));
    const auto* v = object.if_contains(key);
    if (!v || v->is_null())
        return std::optional<V>();
    return std::optional<V>(nested(key, [&] { return arrayOf(*v, decode); }));
}

// A required array under `key` (missing: keyNotFound, null: valueNotFound).
const boost::json::value& requiredValue(const boost::json::object& object, std::string_view key);
template <class F> auto requiredArray(const boost::json::object& object, std::string_view key, F&& decode) {
    const auto& v = requiredValue(object, key);
    return nested(key, [&] { return arrayOf(v, decode); });
}

// Parses a reply body and decodes it with `decode(const boost::json::value&)`. Text that is not JSON, or JSON
// of the wrong shape, fails with NVRError::decodingError carrying the JsonDecodeError (with its path).
template <class F> auto decodeBody(std::string_view body, F&& decode);

// Wraps the JsonDecodeError in flight as NVRError::decodingError; for callers with their own parsing.
[[noreturn]] void rethrowAsDecodingError(const std::exception_ptr& error);

template <class F> auto decodeBody(std::string_view body, F&& decode) {
    try {
        const boost::json::value json = platform::parseJson(body);
        return std::forward<F>(decode)(json);
    } catch (const platform::JsonDecodeError&) {
        rethrowAsDecodingError(std::current_exception());
    }
}

} // namespace nvr::wire
