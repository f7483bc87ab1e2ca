/*
 * Converts BindScope to and from its raw text, and through that text to and from JSON strings.
 */
#include "NvrAPI/BindScope.hpp"

#include "Platform/Json/JsonReader.hpp"

#include <string>

namespace nvr {

std::string_view rawValue(BindScope scope) noexcept {
    switch (scope) {
    case BindScope::all:
        return "all";
    case BindScope::loopback:
        return "loopback";
    }
    // Reached only for a value outside the two enumerators.
    return {};
}

std::optional<BindScope> bindScopeFromRawValue(std::string_view text) noexcept {
    if (text == "all") {
        return BindScope::all;
    }
    if (text == "loopback") {
        return BindScope::loopback;
    }
    return std::nullopt;
}

boost::json::value toJson(BindScope scope) {
    return boost::json::string(rawValue(scope));
}

BindScope bindScopeFromJson(const boost::json::value& json) {
    platform::JsonValueReader reader(json);
    auto text = reader.as<std::string>();
    if (auto scope = bindScopeFromRawValue(text)) {
        return *scope;
    }
    // Text that names no scope, such as "ALL", is reported as corrupted data with the offending
    // text in the message.
    reader.throwDataCorrupted("BindScope", text, "Cannot initialize BindScope from invalid String value " + text);
}

} // namespace nvr
