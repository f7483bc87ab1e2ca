#pragma once

#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// Strict readers over Boost.JSON values. No silent conversions:
//   std::string      a JSON string only
//   bool             true/false only (not 0/1, not "true")
//   std::int32_t     an integer within the 32-bit range
//   std::int64_t     an integer within the 64-bit range
//   std::uint32_t    a non-negative integer within 32 bits
//   std::uint64_t    a non-negative integer within 64 bits
//   double           any JSON number (an integer becomes the nearest double)
// "Integer" means a JSON number whose exact value as written is a whole number, in any form: 5, -5, 5.0,
// 5e2, -0. Not integers: 2.5, 80.0000000000000001 or 4503599627370497.5 (whole only once rounded to a double),
// and anything outside the 64-bit ranges (-9223372036854775809, -9223372036854776000). Every reader below,
// strict or lenient, applies this one rule. Values outside the range fail as dataCorrupted, other JSON types
// as typeMismatch, null as valueNotFound.
// Also readable: boost::json::value (any value, null included, copied), JsonObjectReader, JsonArrayReader
// (views, see below) and std::vector<T> of any readable T (element paths "name[i]").
//
// Readers are views: the JSON value they read must outlive them. Each carries the path of its value, so
// errors name the failing value from the top of the document.
class JsonObjectReader;
class JsonArrayReader;
class JsonValueReader;

namespace json_detail {
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
// Values that hold no reader of their own, so their path is needed only for an error.
template <class T>
struct IsScalar
    : std::bool_constant<std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> ||
                         std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, double>> {};
} // namespace json_detail

// One JSON value at a path.
class JsonValueReader {
public:
    explicit JsonValueReader(const boost::json::value& value, std::string path = {})
        : value_(&value), path_(std::move(path)) {}

    const boost::json::value& json() const { return *value_; }
    const std::string& path() const { return path_; }
    bool isNull() const;
    // The JSON type's name as errors report it: "null", "bool", "integer", "number", "string", "array", "object".
    std::string_view kindName() const;

    template <class T> T as() const;

    // Runs a record decoder on this value. `decode` may take `const JsonValueReader&`,
    // `const JsonObjectReader&` (the value must then be an object) or `const boost::json::value&` (a
    // `fooFromJson` function); in the last case a JsonDecodeError it throws gets this value's path in front.
    template <class F> decltype(auto) decode(F&& decode) const;

    // Errors at this value, for decoders of their own.
    [[noreturn]] void throwTypeMismatch(std::string_view expected, std::string_view description = {}) const;
    [[noreturn]] void throwDataCorrupted(std::string_view expected, std::string_view found,
                                         std::string_view description = {}) const;

private:
    const boost::json::value* value_;
    std::string path_;
};

// The built-in conversions behind JsonValueReader::as (one per readable scalar type).
std::string readJson(const JsonValueReader& r, std::type_identity<std::string>);
bool readJson(const JsonValueReader& r, std::type_identity<bool>);
std::int32_t readJson(const JsonValueReader& r, std::type_identity<std::int32_t>);
std::int64_t readJson(const JsonValueReader& r, std::type_identity<std::int64_t>);
std::uint32_t readJson(const JsonValueReader& r, std::type_identity<std::uint32_t>);
std::uint64_t readJson(const JsonValueReader& r, std::type_identity<std::uint64_t>);
double readJson(const JsonValueReader& r, std::type_identity<double>);
boost::json::value readJson(const JsonValueReader& r, std::type_identity<boost::json::value>);
JsonObjectReader readJson(const JsonValueReader& r, std::type_identity<JsonObjectReader>);
JsonArrayReader readJson(const JsonValueReader& r, std::type_identity<JsonArrayReader>);

// A JSON array at a path. Construction fails with typeMismatch when the value is not an array.
class JsonArrayReader {
public:
    explicit JsonArrayReader(const boost::json::value& value, std::string path = {});
    explicit JsonArrayReader(const JsonValueReader& value);

    const boost::json::array& array() const { return *array_; }
    const std::string& path() const { return path_; }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The element at `index`; an index past the end fails as dataCorrupted.
    JsonValueReader operator[](std::size_t index) const;

    // Every element read as T.
    template <class T> std::vector<T> elements() const;
    // Every element through a decoder (same forms as JsonValueReader::decode), in order.
    template <class F> auto map(F&& decode) const;

private:
    const boost::json::array* array_;
    std::string path_;
};

// A JSON object at a path. Construction fails with typeMismatch when the value is not an object.
class JsonObjectReader {
public:
    explicit JsonObjectReader(const boost::json::value& value, std::string path = {});
    explicit JsonObjectReader(const JsonValueReader& value);

    const boost::json::object& object() const { return *object_; }
    const std::string& path() const { return path_; }

    bool contains(std::string_view key) const; // the key is there, null or not
    bool hasValue(std::string_view key) const; // the key is there and not null
    std::optional<JsonValueReader> find(std::string_view key) const;
    JsonValueReader at(std::string_view key) const; // missing key: keyNotFound

    // Required: a missing key fails with keyNotFound, null with valueNotFound, another type with
    // typeMismatch.
    template <class T> T required(std::string_view key) const {
        if constexpr (json_detail::IsScalar<T>::value) {
            const boost::json::value* v = lookup(key);
            if (!v)
                throwKeyNotFound(key);
            return readScalar<T>(*v, key);
        } else {
            return at(key).template as<T>();
        }
    }
    // Optional: a missing key AND a null value both give nullopt; a value of another type still fails.
    template <class T> std::optional<T> optional(std::string_view key) const {
        if constexpr (json_detail::IsScalar<T>::value) {
            const boost::json::value* v = lookup(key);
            if (!v || isNullValue(*v))
                return std::nullopt;
            return readScalar<T>(*v, key);
        } else {
            auto v = present(key);
            if (!v)
                return std::nullopt;
            return v->template as<T>();
        }
    }

    // Nested records through a decoder (forms as in JsonValueReader::decode); the decoder's result type.
    template <class F> decltype(auto) required(std::string_view key, F&& decode) const {
        auto v = at(key);
        if (v.isNull())
            throwValueNotFound(key);
        return v.decode(std::forward<F>(decode));
    }
    template <class F> auto optional(std::string_view key, F&& decode) const {
        using R = std::remove_cvref_t<decltype(std::declval<JsonValueReader&>().decode(std::forward<F>(decode)))>;
        auto v = present(key);
        if (!v)
            return std::optional<R>();
        return std::optional<R>(v->decode(std::forward<F>(decode)));
    }
    // Arrays of records: each element through `decode`.
    template <class F> auto requiredArray(std::string_view key, F&& decode) const {
        return required<JsonArrayReader>(key).map(std::forward<F>(decode));
    }
    template <class F> auto optionalArray(std::string_view key, F&& decode) const {
        using V = decltype(std::declval<JsonArrayReader&>().map(std::forward<F>(decode)));
        auto a = optional<JsonArrayReader>(key);
        if (!a)
            return std::optional<V>();
        return std::optional<V>(a->map(std::forward<F>(decode)));
    }

    // Lenient readers for older or foreign shapes. None of them throws unless it says so.
    // "Integer" in the lenient readers means within the signed 64-bit range: 18446744073709551615 is a number,
    // not an integer.
    // Text: a string as is; an integer as its decimal text; anything else (missing, null, other types) "".
    std::string lenientString(std::string_view key) const;
    // 64-bit integer: an integer as is; a string read by parseInt64 (optional "+" or "-", ASCII digits, within
    // range; "" or anything else gives 0); anything else 0.
    std::int64_t lenientInt64(std::string_view key) const;
    // Boolean: a bool as is; an integer: not 0; a string: exactly "1", or "true" in any letter case;
    // anything else false.
    bool lenientBool(std::string_view key) const;
    // Integer or integer text (ports): a 64-bit integer as is; else a string read by parseInt64; else nullopt
    // (missing, null, other types, "", texts that are not integers).
    std::optional<std::int64_t> integerOrIntegerText(std::string_view key) const;
    // Boolean or Boolean text: a bool; else the strings "1"/"0" or "true"/"false" in any letter case; else
    // nullopt.
    std::optional<bool> boolOrBoolText(std::string_view key) const;
    // Number or number text: any JSON number; else a string read by parseDoubleC (C locale, whole text);
    // else nullopt.
    std::optional<double> numberOrNumberText(std::string_view key) const;
    // Text or integer: a string as is; else a 64-bit integer as its decimal text; anything else (missing and
    // null included) fails with typeMismatch, expected "String", description "Expected String or Int".
    std::string textOrInteger(std::string_view key) const;
    // Text or number: a string as is; else a JSON number as formatDouble writes it (12 -> "12.0", 0.25 ->
    // "0.25"); anything else fails with typeMismatch, description "Expected String or Double".
    std::string textOrNumber(std::string_view key) const;

    [[noreturn]] void throwKeyNotFound(std::string_view key, std::string_view description = {}) const;
    [[noreturn]] void throwValueNotFound(std::string_view key) const;

private:
    std::optional<JsonValueReader> present(std::string_view key) const; // there and not null
    const boost::json::value* lookup(std::string_view key) const;       // nullptr when missing
    static bool isNullValue(const boost::json::value& v);
    // Scalars are read without building their path; it is put together only when the read fails.
    template <class T> T readScalar(const boost::json::value& v, std::string_view key) const {
        try {
            return readJson(JsonValueReader(v), std::type_identity<T>{});
        } catch (const JsonDecodeError& e) {
            throw e.prefixed(jsonPathAppendingKey(path_, key));
        }
    }

    const boost::json::object* object_;
    std::string path_;
};

// The integer rule of the lenient readers, for decoders of their own: the value as a signed 64-bit integer
// when it is one (whole as written, within range), else nullopt (other numbers and other JSON types).
std::optional<std::int64_t> jsonSignedInteger(const boost::json::value& value);

// ---- templates ----

template <class T> T JsonValueReader::as() const {
    if constexpr (json_detail::IsVector<T>::value) {
        return JsonArrayReader(*this).template elements<typename T::value_type>();
    } else {
        return readJson(*this, std::type_identity<T>{});
    }
}

template <class F> decltype(auto) JsonValueReader::decode(F&& decode) const {
    if constexpr (std::is_invocable_v<F, const JsonValueReader&>) {
        return std::forward<F>(decode)(*this);
    } else if constexpr (std::is_invocable_v<F, const JsonObjectReader&>) {
        return std::forward<F>(decode)(JsonObjectReader(*this));
    } else {
        static_assert(std::is_invocable_v<F, const boost::json::value&>,
                      "a JSON decoder takes a JsonValueReader, a JsonObjectReader or a boost::json::value");
        try {
            return std::forward<F>(decode)(json());
        } catch (const JsonDecodeError& e) {
            if (path_.empty())
                throw;
            throw e.prefixed(path_);
        }
    }
}

template <class T> std::vector<T> JsonArrayReader::elements() const {
    std::vector<T> out;
    const std::size_t n = size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back((*this)[i].template as<T>());
    return out;
}

template <class F> auto JsonArrayReader::map(F&& decode) const {
    using R = std::remove_cvref_t<decltype(std::declval<JsonValueReader&>().decode(decode))>;
    std::vector<R> out;
    const std::size_t n = size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back((*this)[i].decode(decode));
    return out;
}

} // namespace platform
