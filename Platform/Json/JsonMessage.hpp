#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The non-empty "message" of an error reply that is a JSON object whose every value is a string, as servers
// explain a refusal; nothing for any other body (not JSON, another shape, an empty or missing message).
std::optional<std::string> messageOfStringObject(std::string_view body);

} // namespace platform
