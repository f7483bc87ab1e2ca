#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

// Builds a JSON object member by member in the order written (Boost.JSON objects keep insertion order).
// Values go through boost::json::value_from, so strings, numbers, Booleans, JSON values and vectors of them
// all work; an absent optional is left out (never written as null). A repeated key replaces the earlier
// value in place.
class JsonObjectBuilder {
public:
    JsonObjectBuilder() = default;

    template <class T> JsonObjectBuilder& add(std::string_view key, T&& value) {
        object_.insert_or_assign(key, boost::json::value_from(std::forward<T>(value)));
        return *this;
    }
    template <class T> JsonObjectBuilder& addOptional(std::string_view key, const std::optional<T>& value) {
        if (value)
            add(key, *value);
        return *this;
    }
    JsonObjectBuilder& addNull(std::string_view key) {
        object_.insert_or_assign(key, nullptr);
        return *this;
    }

    // Hands the object over; the builder is empty afterwards.
    boost::json::object build() { return std::exchange(object_, boost::json::object()); }
    boost::json::value buildValue() { return boost::json::value(build()); }

private:
    boost::json::object object_;
};

} // namespace platform
