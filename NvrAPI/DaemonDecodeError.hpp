#pragma once

#include "NvrAPI/ErrorBase.hpp"

#include <string>

namespace nvr {

// The Storage Server's settings reply could not be read.
class DaemonDecodeError : public DisplayableError {
public:
    enum class Kind { malformedResponse };

    static DaemonDecodeError malformedResponse(std::string message) { return DaemonDecodeError(std::move(message)); }

    Kind kind() const noexcept { return Kind::malformedResponse; }
    // What was wrong, e.g. "getSystem: missing httpsPort".
    const std::string& message() const noexcept { return message_; }

    // The error has no user text of its own: callers show the generic sentence of an error value.
    std::string userMessage() const override;
    std::string debugDescription() const override;

private:
    explicit DaemonDecodeError(std::string message) : message_(std::move(message)) {}

    std::string message_;
};

} // namespace nvr
