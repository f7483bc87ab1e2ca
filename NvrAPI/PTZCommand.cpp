/*
 * Converts PTZ commands to and from their wire names through one table indexed by enum position.
 */
#include "NvrAPI/PTZCommand.hpp"

namespace nvr {

namespace {
constexpr std::array<std::string_view, 12> kNames{
    "continuousUp",     "continuousDown",    "continuousLeft",     "continuousRight",
    "continuousUpLeft", "continuousUpRight", "continuousDownLeft", "continuousDownRight",
    "continuousZoomIn", "continuousZoomOut", "continuousZoomStop", "continuousStop",
};
// Fails the build if the lengths differ; it cannot check that the two orders agree.
static_assert(kNames.size() == allPTZCommands.size());
} // namespace

std::string_view rawValue(PTZCommand command) {
    // Example: continuousZoomIn (8) gives "continuousZoomIn"; at() throws std::out_of_range for
    // any cast value outside 0 to 11.
    return kNames.at(static_cast<std::size_t>(command));
}

std::optional<PTZCommand> ptzCommandFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == raw)
            return allPTZCommands[i];
    return std::nullopt;
}

} // namespace nvr
