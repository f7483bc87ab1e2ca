#pragma once

#include "NvrAPI/ErrorBase.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nvr {

// The error of the sample-buffer decoders (hardware, software, hybrid). No user texts of its own.
class JPEGDecoderError : public DisplayableError {
public:
    enum class Kind {
        hardwareRejection,
        sessionCreationFailed,
        missingFormatDescription,
        missingDataBuffer,
        imageSourceCreationFailed,
        imageDecodeFailed,
        pixelBufferAllocationFailed,
    };
    static constexpr std::array<Kind, 7> allKinds{Kind::hardwareRejection,          Kind::sessionCreationFailed,
                                                  Kind::missingFormatDescription,   Kind::missingDataBuffer,
                                                  Kind::imageSourceCreationFailed,  Kind::imageDecodeFailed,
                                                  Kind::pixelBufferAllocationFailed};

    // The status the hardware gives for a data format it cannot decode; the hybrid decoder turns to
    // software for good on it.
    static constexpr std::int32_t unsupportedDataFormatStatus = -12910;
    // The status for a session that could not be had.
    static constexpr std::int32_t invalidSessionStatus = -12903;

    static JPEGDecoderError hardwareRejection(std::int32_t status) { return {Kind::hardwareRejection, status}; }
    static JPEGDecoderError sessionCreationFailed(std::int32_t status) { return {Kind::sessionCreationFailed, status}; }
    static JPEGDecoderError missingFormatDescription() { return {Kind::missingFormatDescription, 0}; }
    static JPEGDecoderError missingDataBuffer() { return {Kind::missingDataBuffer, 0}; }
    static JPEGDecoderError imageSourceCreationFailed() { return {Kind::imageSourceCreationFailed, 0}; }
    static JPEGDecoderError imageDecodeFailed() { return {Kind::imageDecodeFailed, 0}; }
    static JPEGDecoderError pixelBufferAllocationFailed() { return {Kind::pixelBufferAllocationFailed, 0}; }

    Kind kind() const noexcept { return kind_; }
    // The carried status of the first two cases; 0 for the others.
    std::int32_t status() const noexcept { return status_; }

    std::string userMessage() const override;
    // e.g. `hardwareRejection(-12910)`, `imageDecodeFailed`.
    std::string debugDescription() const override;

    static std::string_view caseName(Kind kind) noexcept;

    friend bool operator==(const JPEGDecoderError& a, const JPEGDecoderError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    JPEGDecoderError(Kind kind, std::int32_t status) : kind_(kind), status_(status) {}

    Kind kind_;
    std::int32_t status_;
};

// An error of a named domain with a numeric code and a ready description, such as the "JPEGDecoder"
// errors of JPEGDecoder::decode.
class DomainError : public DisplayableError {
public:
    DomainError(std::string domain, std::int64_t code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    const std::string& domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }

    // The description given at construction.
    std::string userMessage() const override { return description_; }
    // `Error Domain=<domain> Code=<code> "<description>"`.
    std::string debugDescription() const override;

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

} // namespace nvr
