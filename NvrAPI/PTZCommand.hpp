#pragma once

// Continuous pan, tilt and zoom movements; the raw value (the case name) is what the recorder is sent.

#include <array>
#include <optional>
#include <string_view>

namespace nvr {

enum class PTZCommand {
    continuousUp,
    continuousDown,
    continuousLeft,
    continuousRight,
    continuousUpLeft,
    continuousUpRight,
    continuousDownLeft,
    continuousDownRight,
    continuousZoomIn,
    continuousZoomOut,
    continuousZoomStop,
    continuousStop,
};

inline constexpr std::array allPTZCommands{
    PTZCommand::continuousUp,       PTZCommand::continuousDown,      PTZCommand::continuousLeft,
    PTZCommand::continuousRight,    PTZCommand::continuousUpLeft,    PTZCommand::continuousUpRight,
    PTZCommand::continuousDownLeft, PTZCommand::continuousDownRight, PTZCommand::continuousZoomIn,
    PTZCommand::continuousZoomOut,  PTZCommand::continuousZoomStop,  PTZCommand::continuousStop,
};

std::string_view rawValue(PTZCommand command);
// Exact, case-sensitive match of a case name; any other text gives no case.
std::optional<PTZCommand> ptzCommandFromRaw(std::string_view raw);

} // namespace nvr
