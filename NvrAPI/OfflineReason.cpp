/*
 * Renders an OfflineReason as its case name, adding the HTTP status only for a server error.
 */
#include "NvrAPI/OfflineReason.hpp"

namespace nvr {

std::string OfflineReason::debugDescription() const {
    switch (kind_) {
    case Kind::serverError:
        return "serverError(status: " + std::to_string(status_) + ")";
    case Kind::network:
        return "network";
    case Kind::timeout:
        return "timeout";
    case Kind::certificateMismatch:
        return "certificateMismatch";
    }
    // Reached only by a kind value outside the four cases.
    return "network";
}

} // namespace nvr
