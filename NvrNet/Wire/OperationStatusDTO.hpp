#pragma once

#include "Platform/Json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <type_traits>

namespace nvr {

// The recorder's answer to a request that changes something.
struct OperationStatusDTO {
    // "success" is a JSON string; only the word true, in any letter case, means success.
    bool success = false;
    std::string message; // "" when missing or null
    std::string reason;  // "" when missing or null
    // The created record's id: "id", else "Id".
    std::optional<std::string> id;

    bool operator==(const OperationStatusDTO&) const = default;
};

// Fails with platform::JsonDecodeError: "success" missing, null or not a string; "message", "reason", "id" or
// "Id" neither a string nor null.
OperationStatusDTO operationStatusDTOFromJson(const boost::json::value& json);
OperationStatusDTO readJson(const platform::JsonValueReader& reader, std::type_identity<OperationStatusDTO>);

} // namespace nvr
