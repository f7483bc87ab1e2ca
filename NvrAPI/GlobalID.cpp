/*
 * Formats a packed global identifier as its two signed halves joined by a colon.
 */
#include "NvrAPI/GlobalID.hpp"

namespace nvr::GlobalID {

std::string str(std::int64_t id) {
    return std::to_string(nvrId(id)) + ":" + std::to_string(remoteId(id));
}

} // namespace nvr::GlobalID
