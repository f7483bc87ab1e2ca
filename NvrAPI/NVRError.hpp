#pragma once

#include "NvrAPI/ErrorBase.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nvr {

// The one error of every operation on an NVR or a Storage Server.
class NVRError : public DisplayableError {
public:
    enum class Kind {
        cameraNotFound,
        invalidCameraType,
        operationNotAllowed,
        databaseError,
        connectionFailed,
        networkError,
        serverError,
        invalidURL,
        missingRequest,
        decodingError,
        transientFailure,
        underlying,
        notConnected,
        certificateMismatch,
        accessDenied,
        timeout,
    };
    static constexpr std::array<Kind, 16> allKinds{
        Kind::cameraNotFound,   Kind::invalidCameraType,   Kind::operationNotAllowed, Kind::databaseError,
        Kind::connectionFailed, Kind::networkError,        Kind::serverError,         Kind::invalidURL,
        Kind::missingRequest,   Kind::decodingError,       Kind::transientFailure,    Kind::underlying,
        Kind::notConnected,     Kind::certificateMismatch, Kind::accessDenied,        Kind::timeout,
    };

    static NVRError cameraNotFound(std::int64_t cameraId);
    static NVRError invalidCameraType(std::string text);
    static NVRError operationNotAllowed(std::string message);
    static NVRError databaseError(std::string text);
    static NVRError connectionFailed(std::string reason);
    static NVRError networkError(std::exception_ptr underlying);
    static NVRError serverError(std::int64_t status);
    static NVRError invalidURL(std::string text);
    static NVRError missingRequest(std::string text);
    static NVRError decodingError(std::exception_ptr underlying);
    static NVRError transientFailure(std::string reason);
    static NVRError underlying(std::exception_ptr error);
    static NVRError notConnected();
    static NVRError certificateMismatch();
    static NVRError accessDenied();
    static NVRError timeout();

    Kind kind() const noexcept { return kind_; }

    // The carried camera id of cameraNotFound, absent for every other case.
    std::optional<std::int64_t> cameraId() const;
    // The carried HTTP status of serverError, absent for every other case.
    std::optional<std::int64_t> status() const;
    // The carried text (type, message, reason or URL text) of the cases that carry one; absent otherwise.
    std::optional<std::string> text() const;
    // The causing error of networkError, decodingError and underlying; null for every other case.
    std::exception_ptr cause() const;

    std::string userMessage() const override;
    std::string debugDescription() const override;

    static std::string_view caseName(Kind kind) noexcept;

private:
    using Payload = std::variant<std::monostate, std::int64_t, std::string, std::exception_ptr>;
    NVRError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

} // namespace nvr
