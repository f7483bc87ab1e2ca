#pragma once

#include "NvrAPI/ErrorBase.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace nvr {

// The errors of the Storage Server's own HTTPS client.
class DaemonClientError : public DisplayableError {
public:
    enum class Kind { malformedURL, malformedResponse, server, transport, unauthorized };
    static constexpr std::array<Kind, 5> allKinds{Kind::malformedURL, Kind::malformedResponse, Kind::server,
                                                  Kind::transport, Kind::unauthorized};

    // The path that gave no URL.
    static DaemonClientError malformedURL(std::string path);
    static DaemonClientError malformedResponse(std::string text);
    static DaemonClientError server(std::int64_t status, std::string message);
    // `cause` is the error that made the request fail; kept as it is.
    static DaemonClientError transport(std::exception_ptr cause);
    static DaemonClientError unauthorized();

    Kind kind() const noexcept { return kind_; }
    // The carried text: the path, the response text or the server's message; empty for the other cases.
    const std::string& text() const noexcept { return text_; }
    // The HTTP status of `server`; 0 otherwise.
    std::int64_t status() const noexcept { return status_; }
    // The cause of `transport`; null otherwise.
    std::exception_ptr cause() const noexcept { return cause_; }

    std::string userMessage() const override;
    std::string debugDescription() const override;

    static std::string_view caseName(Kind kind) noexcept;

private:
    DaemonClientError(Kind kind, std::string text, std::int64_t status, std::exception_ptr cause)
        : kind_(kind), text_(std::move(text)), status_(status), cause_(std::move(cause)) {}

    Kind kind_;
    std::string text_;
    std::int64_t status_ = 0;
    std::exception_ptr cause_;
};

} // namespace nvr
