/*
 * Parses the body with parseJson, treating any exception as "no message". It then accepts only an
 * object whose every member is a string and whose "message" member is non-empty.
 */
#include "Platform/Json/JsonMessage.hpp"

#include "Platform/Json/JsonText.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <exception>

namespace platform {

std::optional<std::string> messageOfStringObject(std::string_view body) {
    boost::json::value json;
    try {
        json = parseJson(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto* object = json.if_object();
    if (!object ||
        !std::all_of(object->begin(), object->end(), [](const auto& member) { return member.value().is_string(); })) {
        return std::nullopt;
    }
    const auto* message = object->if_contains("message");
    // get_string cannot meet another kind here, because the check above already required every
    // member, message included, to be a string.
    if (!message || message->get_string().empty()) {
        return std::nullopt;
    }
    return std::string(message->get_string());
}

} // namespace platform
