/*
 * Builds OldHttpService instances aimed at the fixture's recorder port. settingsFor turns a
 * CredentialMode into Settings, and makeService adds the shared ManualTestClock and the two-thread
 * EventLoopGroup before calling OldHttpService::make. run drives an awaitable on that group until
 * it finishes, and errorOf converts an NVRError thrown by run into an optional. Tests derive from
 * both ServiceFixture and gtest's Test, so every test starts with a fresh group, recorder and
 * clock.
 */
#pragma once

// A service against a FakeRecorder, in one of the four credential modes, with a hand-driven clock.

#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Service/OldHttpService.hpp"
#include "NvrNet/Video/ManualTestClock.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/FakeRecorder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace service_testing {

enum class CredentialMode { none, basic, token, tokenDaemon };

// Gives the name gtest prints for a mode; "?" covers values outside the enum.
inline const char* modeName(CredentialMode mode) {
    switch (mode) {
    case CredentialMode::none:
        return "none";
    case CredentialMode::basic:
        return "basic";
    case CredentialMode::token:
        return "token";
    case CredentialMode::tokenDaemon:
        return "tokenDaemon";
    }
    return "?";
}

// Found by gtest through argument-dependent lookup when it prints a CredentialMode parameter.
inline void PrintTo(CredentialMode mode, std::ostream* out) {
    *out << modeName(mode);
}

// Token mode is the only untracked one, which the conformance test uses so its 404s never take the
// service offline.
inline bool tracks(CredentialMode mode) {
    return mode != CredentialMode::token;
}

// The service's settings for `mode` toward 127.0.0.1:`port`, plain HTTP unless said otherwise.
inline nvr::OldHttpService::Settings settingsFor(CredentialMode mode, std::uint16_t port, bool https = false) {
    nvr::OldHttpService::Settings settings;
    settings.nvrId = 1;
    settings.address = "127.0.0.1";
    settings.port = port;
    settings.name = "Test NVR";
    settings.useHTTPS = https;
    // Given in every mode: token mode must drop them.
    settings.username = "admin";
    settings.password = "secret";
    // With no credentials at all, both optionals are cleared.
    if (mode == CredentialMode::none) {
        settings.username.reset();
        settings.password.reset();
    }
    // Both token modes add the access token on top of the user and password; only tokenDaemon also
    // sets the daemon flag.
    if (mode == CredentialMode::token || mode == CredentialMode::tokenDaemon) {
        settings.accessToken = "tok";
    }
    settings.isDaemonProcess = mode == CredentialMode::tokenDaemon;
    return settings;
}

class ServiceFixture {
public:
    // Declared before clock because clock's initializer takes group.executor(), and members are
    // initialized in declaration order.
    platform::EventLoopGroup group{2};
    testing_support::FakeRecorder recorder;
    std::shared_ptr<nvr::ManualTestClock> clock = std::make_shared<nvr::ManualTestClock>(group.executor());

    // Always overwrites clock and eventLoopGroup in the given settings, so every service shares
    // the fixture's clock and group.
    std::shared_ptr<nvr::OldHttpService> makeService(nvr::OldHttpService::Settings settings) {
        settings.clock = clock;
        settings.eventLoopGroup = &group;
        return nvr::OldHttpService::make(std::move(settings));
    }
    std::shared_ptr<nvr::OldHttpService> makeService(CredentialMode mode) {
        return makeService(settingsFor(mode, recorder.port()));
    }

    // errorOf relies on this rethrowing the exception the task ends with.
    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    // The NVRError a task ends with; a task that succeeds fails the test.
    template <class T> std::optional<nvr::NVRError> errorOf(asio::awaitable<T> task) {
        // Exceptions other than NVRError pass through and fail the test.
        try {
            run(std::move(task));
        } catch (const nvr::NVRError& error) {
            return error;
        }
        // Non-fatal, so the test goes on; callers that dereference the result guard it with
        // ASSERT_TRUE first.
        ADD_FAILURE() << "the task did not fail";
        return std::nullopt;
    }
};

} // namespace service_testing
