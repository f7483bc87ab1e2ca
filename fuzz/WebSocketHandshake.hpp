#pragma once

// For the harnesses whose peer answers the WebSocket client's upgrade request: the parts of the handshake the
// peer reads itself, rather than through the library under test. The accept key it answers with is
// testing_support::acceptKeyFor, which the tests' WebSocket server answers with too.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace fuzzing {

// The value of the first field `name` (lower case) in a request or response head, without leading spaces.
inline std::string headerValue(std::string_view head, std::string_view name) {
    std::string lowered(head);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lowered.find("\r\n" + std::string(name) + ":");
    if (at == std::string::npos)
        return {};
    auto value = head.substr(at + 3 + name.size());
    value = value.substr(0, value.find("\r\n"));
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return std::string(value);
}

} // namespace fuzzing
