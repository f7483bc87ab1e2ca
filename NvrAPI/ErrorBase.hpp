#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace nvr {

// Common base of every error enumeration of the system (NVRError, DaemonClientError, CameraError, ...):
// one text for the user and one for logs and test failures.
class DisplayableError : public std::exception {
public:
    DisplayableError() = default;
    // The cached what() text describes one value: a copy builds its own, and an assigned-to error forgets it.
    DisplayableError(const DisplayableError&) noexcept : std::exception() {}
    DisplayableError& operator=(const DisplayableError&) noexcept;
    ~DisplayableError() override = default;

    // The text shown to the user.
    virtual std::string userMessage() const = 0;
    // The case name with its values, e.g. `serverError(status: 503)`.
    virtual std::string debugDescription() const = 0;

    // userMessage(), computed once per object.
    const char* what() const noexcept override;

private:
    mutable std::mutex whatMutex_;
    mutable std::optional<std::string> what_;
};

// The user text of any caught error: userMessage() of a DisplayableError, what() of another
// std::exception, a fixed sentence for anything else (or no error at all).
std::string describeError(const std::exception_ptr& error);

// The debug text of any caught error: debugDescription() of a DisplayableError, what() otherwise.
std::string debugDescribeError(const std::exception_ptr& error);

} // namespace nvr
