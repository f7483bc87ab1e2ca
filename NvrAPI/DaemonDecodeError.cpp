/*
 * Gives the decode error its user and debug texts; the debug text wraps the stored message, e.g.
 * malformedResponse("getSystem: missing httpsPort").
 */
#include "NvrAPI/DaemonDecodeError.hpp"

namespace nvr {

std::string DaemonDecodeError::userMessage() const {
    return "The operation couldn't be completed. (NvrAPI.DaemonDecodeError error 0.)";
}

std::string DaemonDecodeError::debugDescription() const {
    return "malformedResponse(\"" + message_ + "\")";
}

} // namespace nvr
