/*
 * Builds the texts of CameraError: userMessage is the generic sentence numbered by the case's
 * position in Kind, and debugDescription is the case name, followed by the quoted carried text for
 * the cases that carry one.
 */
#include "NvrNet/Media/CameraError.hpp"

namespace nvr {

std::string genericErrorMessage(std::string_view typeName, int code) {
    return "The operation couldn't be completed. (NvrNet." + std::string(typeName) + " error " + std::to_string(code) +
           ".)";
}

std::string quotedForDebug(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Each quote and backslash gets a backslash in front, so the text a"b comes out as "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string_view CameraError::caseName(Kind kind) noexcept {
    switch (kind) {
    case Kind::connectionFailed:
        return "connectionFailed";
    case Kind::protocolViolation:
        return "protocolViolation";
    case Kind::decodeFailure:
        return "decodeFailure";
    case Kind::network:
        return "network";
    case Kind::invalidResponse:
        return "invalidResponse";
    case Kind::streamClosed:
        return "streamClosed";
    case Kind::unsupportedCodec:
        return "unsupportedCodec";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

std::string CameraError::userMessage() const {
    // The number is the enumerator's position from 0, so decodeFailure gives "error 2" and
    // streamClosed gives "error 5".
    return genericErrorMessage("CameraError", static_cast<int>(kind_));
}

std::string CameraError::debugDescription() const {
    std::string out(caseName(kind_));
    if (carriesText(kind_)) {
        out += "(" + quotedForDebug(text_) + ")";
    }
    return out;
}

} // namespace nvr
