/*
 * Decodes the Storage Server's network settings reply and builds the body that changes them.
 * Decoding takes two steps: readDTO collects each field leniently into SystemInfoDTO, then
 * decodeDaemonSystemInfo enforces the one hard rule, a present HTTPS port, and fills in defaults.
 * The byte overload only reinterprets the bytes as text and follows the same path.
 */
#include "NvrAPI/DaemonSystemInfo.hpp"

#include "NvrAPI/DaemonDecodeError.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace nvr {

namespace {

// The reply as sent, every field optional; anything unreadable is simply absent.
struct SystemInfoDTO {
    std::optional<std::int64_t> httpPort;
    std::optional<std::int64_t> httpsPort;
    std::optional<std::string> bindScope;
    std::optional<std::vector<std::string>> addresses;
};

// Gives the array only when every element is a string; a single number in it discards the whole
// list, which the caller then reads as empty.
std::optional<std::vector<std::string>> stringList(const platform::JsonObjectReader& object, std::string_view key) {
    auto value = object.find(key);
    if (!value || !value->json().is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> list;
    for (const auto& element : value->json().get_array()) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        list.emplace_back(element.get_string());
    }
    return list;
}

SystemInfoDTO readDTO(const boost::json::value& json) {
    platform::JsonObjectReader object(json);
    SystemInfoDTO dto;
    dto.httpPort = object.integerOrIntegerText("httpPort");
    dto.httpsPort = object.integerOrIntegerText("httpsPort");
    // A bindScope of any other JSON type stays absent rather than failing.
    if (auto scope = object.find("bindScope"); scope && scope->json().is_string()) {
        dto.bindScope = std::string(scope->json().get_string());
    }
    dto.addresses = stringList(object, "addresses");
    return dto;
}

} // namespace

DaemonSystemInfo decodeDaemonSystemInfo(std::string_view body) {
    SystemInfoDTO dto;
    try {
        dto = readDTO(platform::parseJson(body));
    } catch (const platform::JsonDecodeError& e) {
        // Parse and read errors become the daemon error type, keeping the JSON error's text after
        // a "getSystem decode failed" prefix.
        throw DaemonDecodeError::malformedResponse(std::string("getSystem decode failed: ") + e.what());
    }
    if (!dto.httpsPort) {
        throw DaemonDecodeError::malformedResponse("getSystem: missing httpsPort");
    }
    DaemonSystemInfo info;
    info.httpsPort = *dto.httpsPort;
    info.httpPort = dto.httpPort;
    // Only the exact text "loopback" selects loopback; "Loopback", an absent scope or anything
    // else gives all.
    info.bindScope = dto.bindScope == "loopback" ? BindScope::loopback : BindScope::all;
    info.addresses = dto.addresses.value_or(std::vector<std::string>{});
    return info;
}

DaemonSystemInfo decodeDaemonSystemInfo(std::span<const std::uint8_t> body) {
    return decodeDaemonSystemInfo(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

boost::json::object daemonPortSettingsBody(std::optional<std::int64_t> httpPort, std::optional<std::int64_t> httpsPort,
                                           std::optional<BindScope> bindScope) {
    boost::json::object body;
    // An absent setting leaves its key out rather than writing null, so with all three absent the
    // body is an empty object.
    if (httpPort) {
        body["httpPort"] = *httpPort;
    }
    if (httpsPort) {
        body["httpsPort"] = *httpsPort;
    }
    if (bindScope) {
        body["bindScope"] = rawValue(*bindScope);
    }
    return body;
}

} // namespace nvr
