#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string_view>

namespace nvr {

// Which interfaces the Storage Server listens on. Travels as its raw text.
enum class BindScope { all, loopback };

std::string_view rawValue(BindScope scope) noexcept;
// Exact, case-sensitive: "all" or "loopback", nothing for any other text.
std::optional<BindScope> bindScopeFromRawValue(std::string_view text) noexcept;

boost::json::value toJson(BindScope scope);
// Fails with platform::JsonDecodeError for anything but the text "all" or "loopback".
BindScope bindScopeFromJson(const boost::json::value& json);

} // namespace nvr
