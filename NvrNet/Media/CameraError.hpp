#pragma once

#include "NvrAPI/ErrorBase.hpp"

#include <array>
#include <string>
#include <string_view>

namespace nvr {

// The error of the camera inputs. It has no user texts of its own: userMessage() is the generic sentence
// of an error value with the case's number.
class CameraError : public DisplayableError {
public:
    enum class Kind {
        connectionFailed,
        protocolViolation,
        decodeFailure,
        network,
        invalidResponse,
        streamClosed,
        unsupportedCodec,
    };
    static constexpr std::array<Kind, 7> allKinds{Kind::connectionFailed, Kind::protocolViolation, Kind::decodeFailure,
                                                  Kind::network,          Kind::invalidResponse,   Kind::streamClosed,
                                                  Kind::unsupportedCodec};

    static CameraError connectionFailed(std::string text) { return {Kind::connectionFailed, std::move(text)}; }
    static CameraError protocolViolation(std::string text) { return {Kind::protocolViolation, std::move(text)}; }
    static CameraError decodeFailure(std::string text) { return {Kind::decodeFailure, std::move(text)}; }
    // "HTTP status " and the decimal status, or the description of the underlying failure.
    static CameraError network(std::string text) { return {Kind::network, std::move(text)}; }
    static CameraError invalidResponse() { return {Kind::invalidResponse, {}}; }
    static CameraError streamClosed() { return {Kind::streamClosed, {}}; }
    static CameraError unsupportedCodec() { return {Kind::unsupportedCodec, {}}; }

    Kind kind() const noexcept { return kind_; }
    // The carried text of the first four cases; empty for the others.
    const std::string& text() const noexcept { return text_; }

    // "The operation couldn't be completed. (NvrNet.CameraError error 3.)"
    std::string userMessage() const override;
    // e.g. `network("HTTP status 404")`, `streamClosed`.
    std::string debugDescription() const override;

    static std::string_view caseName(Kind kind) noexcept;
    static bool carriesText(Kind kind) noexcept { return kind <= Kind::network; }

    friend bool operator==(const CameraError& a, const CameraError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    CameraError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// The generic sentence of an error value without a text of its own, numbered by its case.
std::string genericErrorMessage(std::string_view typeName, int code);
// `text` in double quotes with quotes and backslashes escaped, as a debug description shows it.
std::string quotedForDebug(std::string_view text);

} // namespace nvr
