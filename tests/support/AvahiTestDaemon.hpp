#pragma once

// A real avahi-daemon for the Bonjour integration tests, and services published on it with avahi-publish.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// Makes sure that an avahi-daemon answers, starting one through tests/support/avahi-test-daemon when none
// does. Returns why none can be had, or nothing when one answers.
std::optional<std::string> ensureAvahiDaemon();

// Whether VT_REQUIRE_AVAHI=1 turns a missing daemon into a failure (CI sets it).
bool avahiRequired();

// A service name no other test (or test program running beside this one) uses.
std::string uniqueServiceName(const std::string& prefix);

// One service published by an avahi-publish child process, withdrawn when the object goes.
class AvahiPublisher {
public:
    // Starts `avahi-publish -s <name> <type> <port> <txt...>` and waits for its "Established under name"
    // line with `establishedName` (by default `name` itself; a renamed form after a conflict); throws
    // std::runtime_error with what it printed when it does not come.
    AvahiPublisher(const std::string& name, const std::string& type, std::uint16_t port,
                   const std::vector<std::string>& txt, const std::optional<std::string>& establishedName = {});
    ~AvahiPublisher();
    AvahiPublisher(const AvahiPublisher&) = delete;
    AvahiPublisher& operator=(const AvahiPublisher&) = delete;

    // Ends the child, which withdraws the service.
    void withdraw();

private:
    pid_t pid_ = -1;
};

// Another computer on the link claiming the service instance `name` of `type` (with "_tcp" and no domain):
// unsolicited mDNS responses with its SRV record, sent on the loopback interface from port 5353 every 50 ms
// while the object lives, so that the local avahi-daemon sees a conflict when it probes or holds that name.
class ForeignServiceClaim {
public:
    ForeignServiceClaim(const std::string& name, const std::string& type);
    ~ForeignServiceClaim();
    ForeignServiceClaim(const ForeignServiceClaim&) = delete;
    ForeignServiceClaim& operator=(const ForeignServiceClaim&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace testing_support

// Skips the current test when no daemon can be had, or fails it when VT_REQUIRE_AVAHI=1.
#define VT_REQUIRE_AVAHI_DAEMON()                                                                                      \
    do {                                                                                                               \
        if (auto vtAvahiProblem = ::testing_support::ensureAvahiDaemon()) {                                            \
            if (::testing_support::avahiRequired())                                                                    \
                FAIL() << "VT_REQUIRE_AVAHI=1 but no avahi-daemon: " << *vtAvahiProblem;                               \
            GTEST_SKIP() << "no avahi-daemon: " << *vtAvahiProblem;                                                    \
        }                                                                                                              \
    } while (false)
