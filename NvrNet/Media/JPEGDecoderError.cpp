/*
 * Renders decoder errors as text: case names for debugging, and a generic message chosen by kind
 * number for users.
 */
#include "NvrNet/Media/JPEGDecoderError.hpp"

#include "NvrNet/Media/CameraError.hpp"

namespace nvr {

std::string_view JPEGDecoderError::caseName(Kind kind) noexcept {
    switch (kind) {
    case Kind::hardwareRejection:
        return "hardwareRejection";
    case Kind::sessionCreationFailed:
        return "sessionCreationFailed";
    case Kind::missingFormatDescription:
        return "missingFormatDescription";
    case Kind::missingDataBuffer:
        return "missingDataBuffer";
    case Kind::imageSourceCreationFailed:
        return "imageSourceCreationFailed";
    case Kind::imageDecodeFailed:
        return "imageDecodeFailed";
    case Kind::pixelBufferAllocationFailed:
        return "pixelBufferAllocationFailed";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

std::string JPEGDecoderError::userMessage() const {
    // The kind's position serves as the code, so imageDecodeFailed gives 5.
    return genericErrorMessage("JPEGDecoderError", static_cast<int>(kind_));
}

std::string JPEGDecoderError::debugDescription() const {
    std::string out(caseName(kind_));
    // Only the two kinds that carry a status show it, e.g. sessionCreationFailed(-12903).
    if (kind_ == Kind::hardwareRejection || kind_ == Kind::sessionCreationFailed) {
        out += "(" + std::to_string(status_) + ")";
    }
    return out;
}

std::string DomainError::debugDescription() const {
    // For example, Error Domain=JPEGDecoder Code=2 followed by the quoted description.
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " " + quotedForDebug(description_);
}

} // namespace nvr
