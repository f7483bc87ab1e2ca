/*
 * Shared decoding step for the position-numbered enumerations: read an integer, convert it with
 * the given FromRaw function, and fail when it names no case.
 */
#pragma once

// Decoding of the position-numbered camera enumerations from their bare-number JSON form.

#include "Platform/Json/JsonReader.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace nvr::detail {

template <class FromRaw> auto enumFromJson(const boost::json::value& json, std::string_view typeName, FromRaw fromRaw) {
    platform::JsonValueReader reader(json);
    auto raw = reader.as<std::int64_t>();
    auto value = fromRaw(raw);
    // A number that names no case, such as 7 for DaemonUploadMode, is reported as "Cannot
    // initialize DaemonUploadMode from invalid Int value 7".
    if (!value)
        reader.throwDataCorrupted(typeName, std::to_string(raw),
                                  "Cannot initialize " + std::string(typeName) + " from invalid Int value " +
                                      std::to_string(raw));
    return *value;
}

} // namespace nvr::detail
