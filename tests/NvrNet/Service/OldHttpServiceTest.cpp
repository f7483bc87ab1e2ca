/*
 * Exercises OldHttpService through gtest. It covers the construction rules for host, port and
 * credentials, the building of URLs and record ids, and, against a scripted FakeRecorder, the
 * strike counting that moves reachability between unknown, probing, online, unauthorized and
 * offline. Most suites share the ServiceFixture's recorder and event loop group, and use its run
 * and errorOf helpers to await the service's operations and capture their outcome. Reachability
 * tests run once per credential mode and branch on service_testing::tracks between modes that
 * count failures and modes that keep their initial state. TLS cases build their own recorders with
 * test certificates and are skipped when openssl is missing.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "Platform/Async/Task.hpp"
#include "ServiceFixture.hpp"
#include "support/LogLinesSince.hpp"
#include "support/SilentPeerTimers.hpp"
#include "support/TestCertificates.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nvr::NVRError;
using nvr::OfflineReason;
using nvr::OldHttpService;
using nvr::ReachabilityState;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using service_testing::settingsFor;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

// Route the recorder answers for the system-info fetch that ping and connect send; the service
// reaches it below its /vtnvr base path.
const char* const kSystemPath = "/vtnvr/system/system";
// Route of the users listing, the request most of the reachability tests drive.
const char* const kUsersPath = "/vtnvr/users";

// A 200 system reply with the given role text. The tests read role "0" back as online(admin) and
// "1" as online(viewer), and eventsAPI "1" as supported.
ScriptedReply systemReply(const std::string& role = "0") {
    return FakeRecorder::json(200, R"({"role":")" + role + R"(","eventsAPI":"1","name":"nvr"})");
}

// Counts the warning lines logged since the mark that end with the service's strike message. The
// whole suffix must match, so "after 3 failures: network" does not match a line ending in "after
// 13 failures: network".
std::size_t countLogLines(const testing_support::LogLinesSince& since, const std::string& message) {
    auto lines = since.added();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("[W] ") && line.ends_with(" accumulateStrike " + message);
    }));
}

// ---- Construction ----

struct HostCase {
    // Raw address as typed in the settings, including whitespace the service is expected to trim.
    std::string address;
    bool https;
    std::int32_t port;
    std::string host;
    std::string baseURL;
};

TEST(OldHttpServiceConstruction, NormalisesTheHostAndBuildsTheBaseURL) {
    const std::vector<HostCase> cases = {
        {"  LocalHost ", false, 80, "127.0.0.1", "http://127.0.0.1:80/vtnvr"},
        {"\nServer.Local\t", true, 443, "Server.Local", "https://Server.Local:443/vtnvr"},
        {"fe80::1", true, 8443, "[fe80::1]", "https://[fe80::1]:8443/vtnvr"},
        {"[::1]", true, 8443, "[::1]", "https://[::1]:8443/vtnvr"},
        {"127.0.0.1", true, 12543, "127.0.0.1", "https://127.0.0.1:12543/vtnvr"},
        {"10.0.0.5.nip.io", true, 12543, "10.0.0.5.nip.io", "https://10.0.0.5.nip.io:12543/vtnvr"},
        {"127.0.0.1.example", false, 80, "127.0.0.1.example", "http://127.0.0.1.example:80/vtnvr"},
    };
    // One loop thread is enough: these services are only inspected and never asked to send.
    platform::EventLoopGroup group(1);
    for (const auto& c : cases) {
        // settingsFor gives base settings. Every field the row checks is overwritten after it, so
        // port 0 never reaches the URL.
        auto settings = settingsFor(CredentialMode::none, 0);
        settings.address = c.address;
        settings.useHTTPS = c.https;
        settings.port = c.port;
        settings.eventLoopGroup = &group;
        auto service = OldHttpService::make(settings);
        EXPECT_EQ(service->host(), c.host) << c.address;
        EXPECT_EQ(service->baseURL(), c.baseURL) << c.address;
    }
}

TEST(OldHttpServiceConstruction, AnUnusableAddressOrPortFailsWithInvalidURLCarryingTheText) {
    platform::EventLoopGroup group(1);
    // Rejected rows: a space inside a name, an empty address, a port above 65535 or below zero,
    // the URL delimiters '/', '?' and '@', and dotted numbers that are not exactly four octets of
    // at most 255.
    for (auto [address, port] : std::vector<std::pair<std::string, std::int32_t>>{{"bad host", 80},
                                                                                  {"", 80},
                                                                                  {"127.0.0.1", 70000},
                                                                                  {"127.0.0.1", -1},
                                                                                  {"a/b", 80},
                                                                                  {"a?b", 80},
                                                                                  {"u@h", 80},
                                                                                  {"1.2.3.256", 80},
                                                                                  {"1.2.3", 80},
                                                                                  {"1.2.3.4.5", 80}}) {
        auto settings = settingsFor(CredentialMode::none, 0);
        settings.address = address;
        settings.port = port;
        settings.eventLoopGroup = &group;
        try {
            OldHttpService::make(settings);
            // make() returned, so this row fails, but the loop goes on to check the remaining
            // rows.
            ADD_FAILURE() << address << ":" << port << " was accepted";
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidURL);
            EXPECT_EQ(error.text(), "http://" + address + ":" + std::to_string(port) + "/vtnvr");
        }
    }
}

// Credentials over plain HTTP are refused unless the address is loopback. Basic, token and
// tokenDaemon toward a remote host fail with operationNotAllowed and a text mentioning "plain
// HTTP". No credentials, HTTPS, "localhost" or "::1" pass, while "localhost." with its trailing
// dot is treated as remote and refused.
TEST(OldHttpServiceConstruction, RefusesToSendCredentialsOverPlainHttpToAnotherComputer) {
    platform::EventLoopGroup group(1);
    struct Case {
        CredentialMode mode;
        std::string address;
        bool https;
        bool refused;
    };
    const std::vector<Case> cases = {
        {CredentialMode::basic, "nvr.example", false, true},       {CredentialMode::token, "10.0.0.5", false, true},
        {CredentialMode::tokenDaemon, "nvr.example", false, true}, {CredentialMode::none, "nvr.example", false, false},
        {CredentialMode::basic, "localhost", false, false},        {CredentialMode::basic, "::1", false, false},
        {CredentialMode::basic, "nvr.example", true, false},       {CredentialMode::basic, "localhost.", false, true},
    };
    for (const auto& c : cases) {
        // The third argument of settingsFor selects HTTPS; port 8080 only fills the URL.
        auto settings = settingsFor(c.mode, 8080, c.https);
        settings.address = c.address;
        settings.eventLoopGroup = &group;
        try {
            auto service = OldHttpService::make(settings);
            // Construction succeeded, so the row must be one that is allowed.
            EXPECT_FALSE(c.refused) << c.address;
        } catch (const NVRError& error) {
            EXPECT_TRUE(c.refused) << c.address;
            EXPECT_EQ(error.kind(), Kind::operationNotAllowed);
            EXPECT_NE(error.text().value_or("").find("plain HTTP"), std::string::npos);
        }
    }
    // A user name without a password sends no "Authorization", so nothing is refused.
    auto settings = settingsFor(CredentialMode::basic, 8080);
    settings.address = "nvr.example";
    settings.password.reset();
    settings.eventLoopGroup = &group;
    EXPECT_NO_THROW(OldHttpService::make(settings));
}

// requireConfidentialTransport is a check separate from construction. A service without
// credentials toward a remote host builds, but throws on this call. The same address over HTTPS
// passes, and so does settingsFor's default local address.
TEST(OldHttpServiceConstruction, RequireConfidentialTransportRefusesPlainHttpToAnotherComputerOnly) {
    platform::EventLoopGroup group(1);
    auto remote = settingsFor(CredentialMode::none, 8080);
    remote.address = "nvr.example";
    remote.eventLoopGroup = &group;
    auto service = OldHttpService::make(remote);
    EXPECT_THROW(service->requireConfidentialTransport(), NVRError);

    // The remote settings are reused with only the scheme changed, so HTTPS is the sole difference
    // between the two halves.
    remote.useHTTPS = true;
    EXPECT_NO_THROW(OldHttpService::make(remote)->requireConfidentialTransport());
    auto local = settingsFor(CredentialMode::none, 8080);
    local.eventLoopGroup = &group;
    EXPECT_NO_THROW(OldHttpService::make(local)->requireConfidentialTransport());
}

// ---- URLs ----

class OldHttpServiceURLs : public ::testing::Test {
protected:
    // Declared before service, so the group is constructed first and destroyed last; the service's
    // settings point at it.
    platform::EventLoopGroup group{1};
    std::shared_ptr<OldHttpService> service = [this] {
        auto settings = settingsFor(CredentialMode::none, 12543, true);
        settings.eventLoopGroup = &group;
        return OldHttpService::make(settings);
    }();
};

// makeURL appends to the /vtnvr base and makeRootURL to the server root. The "{}" placeholders
// take the segment values in order, a trailing slash in the route is kept, and query pairs come
// out sorted by name, so {b=2, a=1} yields "?a=1&b=2".
TEST_F(OldHttpServiceURLs, BuildsRoutesBelowTheBasePathAndTheServerRoot) {
    EXPECT_EQ(service->makeURL("devices"), "https://127.0.0.1:12543/vtnvr/devices");
    EXPECT_EQ(service->makeURL("devices", {}, {{"b", "2"}, {"a", "1"}}),
              "https://127.0.0.1:12543/vtnvr/devices?a=1&b=2");
    EXPECT_EQ(service->makeURL("status/camera/"), "https://127.0.0.1:12543/vtnvr/status/camera/");
    EXPECT_EQ(service->makeRootURL("upload/log", {}, {{"limit", "50"}}), "https://127.0.0.1:12543/upload/log?limit=50");
    EXPECT_EQ(service->makeRootURL("v1/cameras/{}/summary", {"AB-CD"}),
              "https://127.0.0.1:12543/v1/cameras/AB-CD/summary");
}

// Each segment value is percent-encoded so that it cannot add separators, a query or a fragment.
// Only letters, digits, "-", ".", "_" and "~" stay literal. "/" becomes %2F, "%" itself becomes
// %25 so "%2F" turns into "%252F", and UTF-8 bytes are encoded one at a time.
TEST_F(OldHttpServiceURLs, PutsEachOutsideValueInAsExactlyOneSegment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"generic. ONVIF.IpCamera", "generic.%20ONVIF.IpCamera"},
        {"a&b=c", "a%26b%3Dc"},
        {"x/../y", "x%2F..%2Fy"},
        {"%2F", "%252F"},
        {"a?b#c", "a%3Fb%23c"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"~-._AZaz09", "~-._AZaz09"},
        {"...", "..."},
    };
    for (const auto& [value, encoded] : cases) {
        EXPECT_EQ(service->makeURL("cameratypes/types/{}", {value}),
                  "https://127.0.0.1:12543/vtnvr/cameratypes/types/" + encoded)
            << value;
    }
}

// The empty string, "." and ".." are refused rather than encoded, since each would name no segment
// or the parent one; "..." is encoded and passes in the test above.
TEST_F(OldHttpServiceURLs, RefusesSegmentsThatNameNoSegmentOrStepOutOfIt) {
    for (std::string value : {"", ".", ".."}) {
        try {
            service->makeURL("users/{}", {value});
            ADD_FAILURE() << "'" << value << "' was accepted";
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidURL) << value;
        }
    }
}

// Query encoding differs from segment encoding: "/", "?", "@" and ":" stay literal in values,
// while "&", "=", "+", space, "#" and "%" are escaped. Names are escaped the same way, so "n&m="
// becomes "n%26m%3D". Sorting by name puts "at" before "p" before "q".
TEST_F(OldHttpServiceURLs, EncodesQueryNamesAndValuesAndSortsThemByName) {
    EXPECT_EQ(service->makeURL("events", {}, {{"q", "a&b=c+d #e%f"}, {"at", "2024-01-02T03:04:05Z"}, {"p", "/x?y@z"}}),
              "https://127.0.0.1:12543/vtnvr/events?at=2024-01-02T03:04:05Z&p=/x?y@z&q=a%26b%3Dc%2Bd%20%23e%25f");
    EXPECT_EQ(service->makeURL("events", {}, {{"n&m=", "v"}}), "https://127.0.0.1:12543/vtnvr/events?n%26m%3D=v");
}

// routeId writes the second half given to pack as a signed decimal, e.g. pack(1, INT32_MIN) gives
// "-2147483648". Ids packed with 1 are accepted by this service. pack(2, ...), pack(0, ...) and a
// plain 15 are refused with operationNotAllowed whose text names the whole id.
TEST_F(OldHttpServiceURLs, ChecksThatARecordIdBelongsToThisServerBeforeWritingItsLowHalf) {
    EXPECT_EQ(service->routeId(nvr::GlobalID::pack(1, 15)), "15");
    EXPECT_EQ(service->routeId(nvr::GlobalID::pack(1, -1)), "-1");
    EXPECT_EQ(service->routeId(nvr::GlobalID::pack(1, INT32_MIN)), "-2147483648");
    for (std::int64_t foreign : {nvr::GlobalID::pack(2, 15), nvr::GlobalID::pack(0, 15), std::int64_t{15}}) {
        try {
            service->routeId(foreign);
            ADD_FAILURE() << foreign << " was accepted";
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), Kind::operationNotAllowed);
            EXPECT_NE(error.text().value_or("").find(std::to_string(foreign)), std::string::npos);
        }
    }
}

// createdId reads the id of a successful status as a whole signed decimal int64: an optional sign,
// then digits only, within range. INT64_MAX passes and one more fails. An empty string, trailing
// letters, a lone sign, a leading space, a fraction or a missing id each fail as serverError with
// status 500.
TEST(OldHttpServiceCreatedId, ReadsAWholeDecimal64BitIdOrFailsWithServerError500) {
    // Aggregate order: success flag, two strings, then the optional id. The second string is the
    // message that the unsuccessful case below expects as its error text.
    auto status = [](std::optional<std::string> id) { return nvr::OperationStatusDTO{true, "", "", std::move(id)}; };
    EXPECT_EQ(OldHttpService::createdId(status("17")), 17);
    EXPECT_EQ(OldHttpService::createdId(status("+17")), 17);
    EXPECT_EQ(OldHttpService::createdId(status("-17")), -17);
    EXPECT_EQ(OldHttpService::createdId(status("9223372036854775807")), INT64_MAX);
    for (std::optional<std::string> bad : std::vector<std::optional<std::string>>{
             "", "17a", "+", "-", " 17", "9223372036854775808", "1.0", std::nullopt}) {
        try {
            OldHttpService::createdId(status(bad));
            ADD_FAILURE() << bad.value_or("(none)") << " was read";
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), Kind::serverError);
            EXPECT_EQ(error.status(), 500);
        }
    }
    // An unsuccessful status wins over a readable id: with "17" present it still fails as
    // operationNotAllowed carrying the status message.
    try {
        OldHttpService::createdId({false, "busy", "", "17"});
        ADD_FAILURE();
    } catch (const NVRError& error) {
        EXPECT_EQ(error.kind(), Kind::operationNotAllowed);
        EXPECT_EQ(error.text(), "busy");
    }
}

// ---- Against the fake recorder ----

class OldHttpServiceTest : public ::testing::Test, public ServiceFixture {};

// makeURL's escaping survives the HTTP client. The recorder sees the escaped raw target, yet
// routes on the decoded path "a/b c", and decodes the one query pair back to x = "1&y=2".
TEST_F(OldHttpServiceTest, AnEncodedSegmentReachesTheServerAsOneSegment) {
    recorder.on("GET", "/vtnvr/cameratypes/types/a/b c", FakeRecorder::json(200, "{}"));
    auto service = makeService(CredentialMode::basic);
    auto url = service->makeURL("cameratypes/types/{}", {"a/b c"}, {{"x", "1&y=2"}});
    // The coroutine captures the service by value so it stays alive while the fetch runs. The
    // fetch goes straight through jsonClient, not through guarded, so only the wire form is under
    // test.
    run(service->onService([service, url]() -> asio::awaitable<void> {
        co_await service->jsonClient().fetch<boost::json::value>(
            service->jsonClient().makeRequest(url, platform::http::Method::get),
            [](const boost::json::value& json) { return json; });
    }));
    // at(0) throws if no request reached the recorder, which fails the test instead of reading
    // past the end.
    auto request = recorder.requests().at(0);
    EXPECT_EQ(request.rawTarget, "/vtnvr/cameratypes/types/a%2Fb%20c?x=1%26y%3D2");
    ASSERT_EQ(request.query.size(), 1u);
    EXPECT_EQ(request.query[0], (std::pair<std::string, std::string>{"x", "1&y=2"}));
}

// A record id from another server is refused by routeId inside deleteUser before anything is sent,
// four times in a row. That is more than the three strikes that take a tracked service offline,
// yet reachability stays unknown, so refusals are not counted.
TEST_F(OldHttpServiceTest, AForeignRecordIdFailsBeforeAnyTrafficAndIsNotCounted) {
    auto service = makeService(CredentialMode::basic);
    for (int i = 0; i < 4; ++i) {
        auto error = errorOf(service->deleteUser(nvr::GlobalID::pack(7, 3)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::operationNotAllowed);
    }
    EXPECT_EQ(recorder.requestCount(), 0u);
    EXPECT_EQ(run(service->reachability()), ReachabilityState::unknown());
}

// streamingClient clamps the connect time-out into 300 ms to 2000 ms and truncates to whole
// milliseconds, e.g. 1999999 µs gives 1999 ms, and a negative value clamps up to 300 ms. Clients
// are pooled by the clamped value, so 5 s and 2 s share one client while 1 s gets another.
// Streaming clients set no read or write time-out and no decompression.
TEST_F(OldHttpServiceTest, StreamingClientsArePooledByTheClampedConnectTimeout) {
    auto service = makeService(CredentialMode::basic);
    // pick returns the pooled shared_ptr itself, so pointer equality is the pooling check.
    auto pick = [&](std::chrono::nanoseconds timeout) {
        return run(service->onService([service, timeout]() -> asio::awaitable<std::shared_ptr<platform::http::Client>> {
            co_return service->streamingClient(timeout);
        }));
    };
    EXPECT_EQ(pick(100ms)->configuration().connectTimeout, 300ms);
    EXPECT_EQ(pick(5s)->configuration().connectTimeout, 2000ms);
    EXPECT_EQ(pick(-1s)->configuration().connectTimeout, 300ms);
    EXPECT_EQ(pick(1999999us)->configuration().connectTimeout, 1999ms);
    EXPECT_EQ(pick(2s), pick(2s));
    EXPECT_EQ(pick(5s), pick(2s));
    EXPECT_NE(pick(1s), pick(2s));
    EXPECT_FALSE(pick(1s)->configuration().readTimeout);
    EXPECT_FALSE(pick(1s)->configuration().writeTimeout);
    EXPECT_FALSE(pick(1s)->configuration().decompression);
}

// The main client connects within 5 s and reads within 10 s, the same 10 s the JSON client uses as
// its whole-request deadline. No write time-out or decompression is set.
TEST_F(OldHttpServiceTest, TheMainClientHasTheConnectAndReadTimeOutsUnderTheRequestDeadline) {
    auto service = makeService(CredentialMode::basic);
    const auto& configuration = service->httpClient()->configuration();
    EXPECT_EQ(configuration.connectTimeout, 5s);
    EXPECT_EQ(configuration.readTimeout, 10s);
    EXPECT_FALSE(configuration.writeTimeout);
    EXPECT_FALSE(configuration.decompression);
    EXPECT_EQ(service->jsonClient().timeout, 10s);
}

// A listener that never accepts leaves the connect pending. With the connect time-out lowered to
// 200 ms, listUsers must end as timeout.
TEST_F(OldHttpServiceTest, AConnectionThatCannotBeOpenedInTimeIsATimeout) {
    testing_support::StallingListener listener(testing_support::StallingListener::Mode::neverAccept);
    auto settings = settingsFor(CredentialMode::basic, listener.port());
    // configureClient adjusts the client configuration the service builds; only the connect
    // time-out changes here.
    settings.configureClient = [](platform::http::ClientConfiguration& configuration) {
        configuration.connectTimeout = 200ms;
    };
    auto service = makeService(settings);
    auto error = errorOf(service->listUsers());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::timeout);
}

// A users listing through the guard, with the service's own JSON client but a request deadline of the test's.
asio::awaitable<void> listUsersWithin(std::shared_ptr<OldHttpService> service, std::chrono::milliseconds deadline) {
    // guarded books the body's outcome toward reachability, which the silent-recorder test counts
    // on. The body captures service by value to keep it alive while guarded awaits it.
    co_await service->guarded([service, deadline]() -> asio::awaitable<void> {
        auto json = service->jsonClient(); // a copy shares the service's HTTP client
        json.timeout = deadline;
        co_await json.fetch<boost::json::value>(
            json.makeRequest(service->makeURL("users"), platform::http::Method::get),
            [](const boost::json::value& value) { return value; });
    });
}

// A recorder that never answers ends each request through the read time-out, through the request's own deadline,
// or through whichever of the two runs first when both are due at once: every time a time-out, so the service
// goes offline(timeout) with the time-out warning and never with a network one.
TEST_F(OldHttpServiceTest, ASilentRecorderGoesOfflineForATimeOutWhicheverTimerEndsTheWait) {
    // Registered once for all timer rows. Each row builds a new service, so its strike count
    // starts from zero.
    recorder.on("GET", kUsersPath, ScriptedReply::stallForever());
    for (const auto& c : testing_support::silentPeerTimers()) {
        // Names the row in any failure inside this iteration.
        SCOPED_TRACE(c.name);
        auto settings = settingsFor(CredentialMode::basic, recorder.port());
        settings.configureClient = [readTimeout = c.readTimeout](platform::http::ClientConfiguration& configuration) {
            configuration.readTimeout = readTimeout;
        };
        auto service = makeService(settings);
        // Marks the log so countLogLines sees only this row's lines.
        testing_support::LogLinesSince since;
        // Three time-outs are the strikes that go offline. The warning must appear exactly once
        // and name timeout as its reason.
        for (int i = 0; i < 3; ++i) {
            auto error = errorOf(listUsersWithin(service, c.deadline));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::timeout) << error->debugDescription();
        }
        EXPECT_EQ(run(service->reachability()), ReachabilityState::offline(OfflineReason::timeout()));
        EXPECT_EQ(countLogLines(since, "[x.x.x.1] going offline after 3 failures: timeout"), 1u);
        EXPECT_EQ(countLogLines(since, "[x.x.x.1] going offline after 3 failures: network"), 0u);
    }
}

// ---- Reachability over the four credential modes ----

class ReachabilityTest : public ::testing::TestWithParam<CredentialMode>, public ServiceFixture {
protected:
    // Builds a service in the suite's credential mode.
    std::shared_ptr<OldHttpService> makeTracked() { return makeService(GetParam()); }
    // Whether this mode counts failures; the tests branch on it between counting and non-counting
    // expectations.
    bool tracked() const { return service_testing::tracks(GetParam()); }
    // State a fresh service reports: unknown for none and basic, online(admin) for token and
    // tokenDaemon.
    ReachabilityState initial() const {
        return GetParam() == CredentialMode::none || GetParam() == CredentialMode::basic
                   ? ReachabilityState::unknown()
                   : ReachabilityState::online(nvr::NVRUserRole::admin);
    }
    // Each caller lists the users on the group's threads at once; its future holds the NVRError it got, if any.
    std::vector<std::future<std::optional<NVRError>>> listUsersFromCallers(std::shared_ptr<OldHttpService> service,
                                                                           std::size_t callers) {
        // Each coroutine is spawned on the group at once and wrapped in a future, so all callers
        // run concurrently and the outcomes are collected afterwards. An NVRError is returned as a
        // value, so get() yields it instead of throwing.
        std::vector<std::future<std::optional<NVRError>>> outcomes;
        for (std::size_t i = 0; i < callers; ++i) {
            outcomes.push_back(asio::co_spawn(
                group.executor(),
                [](std::shared_ptr<OldHttpService> service) -> asio::awaitable<std::optional<NVRError>> {
                    try {
                        co_await service->listUsers();
                    } catch (const NVRError& error) {
                        co_return error;
                    }
                    co_return std::nullopt;
                }(service),
                asio::use_future));
        }
        return outcomes;
    }
};

// Dropped connections give networkError. A tracked service stays in its initial state after two
// and goes offline(network) with one warning on the third, while other modes keep sending. Once
// offline, listUsers is refused as notConnected without traffic, but ping still goes out. The
// ping's 503 is the fourth strike and replaces the reason. A successful ping restores online with
// the role it read and resets the count.
TEST_P(ReachabilityTest, ThreeNetworkFailuresGoOfflineWithTheWarningAndLaterRequestsAreRefusedWithoutTraffic) {
    recorder.on("GET", kUsersPath, ScriptedReply::drop());
    // The ping's failure is a server error rather than a time-out: a read time-out short enough to end a ping
    // would also bound the ping that is answered later, and a busy machine could outlast it. That time-outs
    // count is shown by ASilentRecorderGoesOfflineForATimeOutWhicheverTimerEndsTheWait.
    recorder.on("GET", kSystemPath, FakeRecorder::json(503, "{}"));
    auto service = makeTracked();
    // Expected warnings. The number is the run of consecutive strikes, and the reason follows the
    // newest failure.
    const std::string warning3 = "[x.x.x.1] going offline after 3 failures: network";
    const std::string warning4 = "[x.x.x.1] going offline after 4 failures: serverError(status: 503)";
    testing_support::LogLinesSince since;

    // Two failures stay under the threshold of three.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::networkError);
    }
    EXPECT_EQ(run(service->reachability()), initial());
    EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::networkError);

    if (!tracked()) {
        EXPECT_EQ(run(service->reachability()), initial());
        EXPECT_EQ(countLogLines(since, warning3), 0u);
        EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::networkError); // still sent
        // Four sends and none refused: this mode does not count strikes.
        EXPECT_EQ(recorder.requests("GET", kUsersPath).size(), 4u);
        return;
    }
    EXPECT_EQ(run(service->reachability()), ReachabilityState::offline(OfflineReason::network()));
    EXPECT_EQ(countLogLines(since, warning3), 1u);

    // Offline: refused at once, nothing sent, nothing counted.
    EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::notConnected);
    // Still three requests: the refused call sent nothing.
    EXPECT_EQ(recorder.requests("GET", kUsersPath).size(), 3u);

    // ping is not refused: its failure is the fourth and moves to the newest reason.
    EXPECT_FALSE(run(service->ping()));
    EXPECT_EQ(countLogLines(since, warning4), 1u);
    EXPECT_EQ(run(service->reachability()), ReachabilityState::offline(OfflineReason::serverError(503)));

    // A successful ping comes back online with the role it read, and resets the count.
    recorder.on("GET", kSystemPath, systemReply("1"));
    EXPECT_TRUE(run(service->ping()));
    EXPECT_EQ(run(service->reachability()), ReachabilityState::online(nvr::NVRUserRole::viewer));
    // Two failures after the reset stay under the threshold, so isConnected remains true.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::networkError);
    }
    EXPECT_TRUE(run(service->isConnected()));
}

// A 503 counts like a network failure. The warning renders the reason with its status, as in
// serverError(status: 503).
TEST_P(ReachabilityTest, AServerErrorIsRenderedWithItsStatusInTheWarning) {
    recorder.on("GET", kUsersPath, FakeRecorder::json(503, "{}"));
    auto service = makeTracked();
    const std::string warning = "[x.x.x.1] going offline after 3 failures: serverError(status: 503)";
    testing_support::LogLinesSince since;
    for (int i = 0; i < 3; ++i) {
        auto error = errorOf(service->listUsers());
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), 503);
    }
    EXPECT_EQ(countLogLines(since, warning), tracked() ? 1u : 0u);
    EXPECT_EQ(run(service->reachability()),
              tracked() ? ReachabilityState::offline(OfflineReason::serverError(503)) : initial());
}

// The scripted replies are consumed in order. Two 503s come first, then a 401 that becomes
// accessDenied, moves a tracked service straight to unauthorized and clears the count. The next
// two 503s make only two strikes, and the final 200 brings the service from unauthorized to
// online(admin).
TEST_P(ReachabilityTest, AccessDeniedIsUnauthorizedAtOnceAndClearsTheCount) {
    recorder.on("GET", kUsersPath,
                std::vector<ScriptedReply>{FakeRecorder::json(503, "{}"), FakeRecorder::json(503, "{}"),
                                           FakeRecorder::json(401, "{}"), FakeRecorder::json(503, "{}"),
                                           FakeRecorder::json(503, "{}"), FakeRecorder::json(200, "[]")});
    auto service = makeTracked();
    errorOf(service->listUsers());
    errorOf(service->listUsers());
    EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::accessDenied);
    EXPECT_EQ(run(service->reachability()), tracked() ? ReachabilityState::unauthorized() : initial());
    // Two more failures do not reach the threshold: the count started again, and nothing is refused.
    errorOf(service->listUsers());
    errorOf(service->listUsers());
    EXPECT_EQ(run(service->reachability()), tracked() ? ReachabilityState::unauthorized() : initial());
    EXPECT_TRUE(run(service->listUsers()).empty());
    EXPECT_EQ(run(service->reachability()), tracked() ? ReachabilityState::online(nvr::NVRUserRole::admin) : initial());
}

// Six failures that must not count: three bodies that do not decode as a user list, and three 500s
// with a message on delete, which surface as operationNotAllowed. A fresh service is still in its
// initial state afterwards.
TEST_P(ReachabilityTest, DecodingFailuresAndRefusalsAreNotCounted) {
    recorder.on("GET", kUsersPath, FakeRecorder::json(200, R"({"not":"a list"})"));
    recorder.on("DELETE", "/vtnvr/users/4", FakeRecorder::json(500, R"({"message":"in use"})"));
    auto service = makeTracked();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::decodingError);
        EXPECT_EQ(errorOf(service->deleteUser(nvr::GlobalID::pack(1, 4)))->kind(), Kind::operationNotAllowed);
    }
    EXPECT_EQ(run(service->reachability()), initial());
}

// Two failed pings make a count of two, and the quick listing resets it. The held users/9 request
// fails only after that reset and counts as one. One more ping leaves the service online, and a
// second takes a tracked one offline.
TEST_P(ReachabilityTest, BookkeepingRunsInTheOrderRequestsFinish) {
    // The first request is still in flight while the second succeeds; it then fails, after the success: released,
    // its connection closes without an answer.
    recorder.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    auto closedWhenReleased = FakeRecorder::json(200, "{}");
    // holdUntilReleased keeps the reply until releaseHeldReplies, and dropAfterBytes of zero then
    // closes the connection without sending any of it.
    closedWhenReleased.holdUntilReleased = true;
    closedWhenReleased.dropAfterBytes = 0;
    recorder.on("GET", "/vtnvr/users/9", closedWhenReleased);
    recorder.on("GET", kSystemPath, ScriptedReply::drop());
    auto service = makeTracked();
    EXPECT_FALSE(run(service->ping()));
    EXPECT_FALSE(run(service->ping()));

    // Carries the slow request's error kind back to the test thread. Any exception other than
    // NVRError maps to Kind::underlying, so a wrong exception type still fails the expectation.
    std::promise<NVRError::Kind> slowOutcome;
    auto slow = [](std::shared_ptr<OldHttpService> service) -> asio::awaitable<void> {
        co_await service->guarded([service]() -> asio::awaitable<void> {
            auto url = service->makeURL("users/9");
            co_await service->jsonClient().fetch<boost::json::value>(
                service->jsonClient().makeRequest(url, platform::http::Method::get),
                [](const boost::json::value& json) { return json; });
        });
    };
    // platform::spawn runs slow on the group and hands the completion handler the exception_ptr
    // the coroutine ended with. The handle stays in task for the rest of the test.
    auto task = platform::spawn(group.executor(), slow(service), [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const NVRError& e) {
            slowOutcome.set_value(e.kind());
        } catch (...) {
            slowOutcome.set_value(Kind::underlying);
        }
    });
    // The three requests are the two pings and the held users/9. Waiting for them makes sure the
    // slow one is in flight before the success.
    ASSERT_TRUE(recorder.waitForRequests(3));

    EXPECT_TRUE(run(service->listUsers()).empty()); // resets the count of two
    // Released now, the held reply fails after the success has already been booked.
    recorder.server().releaseHeldReplies();
    EXPECT_EQ(slowOutcome.get_future().get(), Kind::networkError);

    // The late failure counted once after the reset: two more make three in a row.
    EXPECT_FALSE(run(service->ping()));
    EXPECT_EQ(run(service->reachability()), tracked() ? ReachabilityState::online(nvr::NVRUserRole::admin) : initial());
    EXPECT_FALSE(run(service->ping()));
    EXPECT_EQ(run(service->reachability()),
              tracked() ? ReachabilityState::offline(OfflineReason::network()) : initial());
}

TEST_P(ReachabilityTest, ConcurrentFailuresAreEachCountedOnceAndEveryCountFromTheThirdIsWarnedOnce) {
    // Sixteen callers at once on the group's threads: however they interleave, each request that was sent fails
    // and counts once; those that start after the third failure are refused without traffic.
    recorder.on("GET", kUsersPath, ScriptedReply::drop());
    auto service = makeTracked();
    testing_support::LogLinesSince since;
    constexpr int callers = 16;
    auto outcomes = listUsersFromCallers(service, callers);
    std::size_t failed = 0;
    std::size_t refused = 0;
    for (auto& outcome : outcomes) {
        auto error = outcome.get();
        ASSERT_TRUE(error);
        failed += error->kind() == Kind::networkError ? 1 : 0;
        refused += error->kind() == Kind::notConnected ? 1 : 0;
    }
    EXPECT_EQ(failed + refused, static_cast<std::size_t>(callers));
    // Every networkError matches a request the recorder saw, so the refused calls sent nothing.
    EXPECT_EQ(recorder.requests("GET", kUsersPath).size(), failed);
    if (!tracked()) {
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(countLogLines(since, "[x.x.x.1] going offline after 3 failures: network"), 0u);
        EXPECT_EQ(run(service->reachability()), initial());
        return;
    }
    // At least three sends must fail before a tracked service can refuse anything.
    ASSERT_GE(failed, 3u);
    // Checks counts 1 through failed + 1. Counts 1 and 2 and the one past the last failure must
    // have no warning, and each count from 3 through failed must have exactly one; e.g. failed = 5
    // expects warnings for 3, 4 and 5.
    for (std::size_t count = 1; count <= failed + 1; ++count) {
        const auto message = "[x.x.x.1] going offline after " + std::to_string(count) + " failures: network";
        EXPECT_EQ(countLogLines(since, message), count >= 3 && count <= failed ? 1u : 0u) << message;
    }
    EXPECT_EQ(run(service->reachability()), ReachabilityState::offline(OfflineReason::network()));
}

// Sixty-four stalled requests are ended by shutdown, and a tracked service still ends
// offline(network), without a single "going offline" line being logged.
TEST_P(ReachabilityTest, ShutdownWithRequestsInFlightCountsNoneOfThemAndWarnsNothing) {
    // The requests that shutdown ends, and a ping after it, fail as the shut-down client reports; none of them is
    // a failure of the server.
    recorder.on("GET", kUsersPath, ScriptedReply::stallForever());
    auto service = makeTracked();
    testing_support::LogLinesSince since;
    constexpr std::size_t callers = 64;
    auto outcomes = listUsersFromCallers(service, callers);
    // Waiting for all 64 makes sure each request is in flight when shutdown starts, rather than
    // refused before it is sent.
    ASSERT_TRUE(recorder.waitForRequests(callers));
    run(service->shutdown());
    for (auto& outcome : outcomes) {
        auto error = outcome.get();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::networkError) << error->debugDescription();
    }
    EXPECT_FALSE(run(service->ping()));

    auto lines = since.added();
    auto warning = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("going offline") != std::string::npos;
    });
    // The streamed *warning is evaluated only when the expectation fails, that is when a match was
    // found, so end() is never dereferenced.
    EXPECT_TRUE(warning == lines.end()) << *warning;
    EXPECT_EQ(run(service->reachability()),
              tracked() ? ReachabilityState::offline(OfflineReason::network()) : initial());
    // All 64 were sent and none refused.
    EXPECT_EQ(recorder.requests("GET", kUsersPath).size(), callers);
}

// Three callers cancel their own requests while the recorder holds the answers: each still gets its
// networkError, but the service learnt nothing about the server, so it stays online, warns of nothing and sends the
// next request. The callers run on the service's threads (the guard runs inline in their task) and on a loop of
// their own (their cancellation crosses over to the service's threads).
TEST_P(ReachabilityTest, RequestsCancelledByTheirOwnCallersAreNotCounted) {
    // The first listing succeeds at once and sets online(admin). The later requests get the held
    // reply, so the three callers wait on it until they are cancelled.
    auto held = FakeRecorder::json(200, "[]");
    held.holdUntilReleased = true;
    recorder.on("GET", kUsersPath, std::vector<ScriptedReply>{FakeRecorder::json(200, "[]"), held});
    auto service = makeTracked();
    EXPECT_TRUE(run(service->listUsers()).empty());
    const auto online = ReachabilityState::online(nvr::NVRUserRole::admin);
    ASSERT_EQ(run(service->reachability()), online);
    testing_support::LogLinesSince since;

    // A separate io_context on its own thread plays a caller outside the service's group. The work
    // guard keeps run() from returning while the loop has no work.
    asio::io_context callerLoop;
    auto keepRunning = asio::make_work_guard(callerLoop);
    std::thread callerThread([&callerLoop] { callerLoop.run(); });
    // Two callers on the group's executor and one on the outside loop.
    const std::vector<asio::any_io_executor> callers{group.executor(), group.executor(), callerLoop.get_executor()};
    // Each promise receives the exception_ptr its task ended with.
    std::vector<std::promise<std::exception_ptr>> ends(callers.size());
    std::vector<platform::TaskHandle> tasks;
    for (std::size_t i = 0; i < callers.size(); ++i) {
        tasks.push_back(platform::spawn(
            callers[i],
            [](std::shared_ptr<OldHttpService> service) -> asio::awaitable<void> {
                co_await service->listUsers();
            }(service),
            [end = &ends[i]](std::exception_ptr error) { end->set_value(error); }));
    }
    // One earlier listing plus the three held ones. Cancelling before they reach the recorder
    // would test something other than the cancellation of a request in flight.
    ASSERT_TRUE(recorder.waitForRequests(1 + callers.size()));
    for (auto& task : tasks) {
        task.cancel();
    }
    for (auto& end : ends) {
        try {
            std::rethrow_exception(end.get_future().get());
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), Kind::networkError) << error.debugDescription();
            // Besides being networkError, each must be recognised as a cancellation by
            // HTTPJSONClient::isCancellation.
            EXPECT_TRUE(nvr::HTTPJSONClient::isCancellation(error)) << error.debugDescription();
        } catch (...) {
            ADD_FAILURE() << "a cancelled request ended without an NVRError";
        }
    }
    // Dropping the work guard lets callerLoop.run() return, so the thread can be joined.
    keepRunning.reset();
    callerThread.join();

    EXPECT_EQ(run(service->reachability()), online);
    EXPECT_TRUE(run(service->isConnected()));
    recorder.server().releaseHeldReplies();
    // The next listing is sent and succeeds: nothing is refused after the cancellations.
    EXPECT_TRUE(run(service->listUsers()).empty());
    // The two uncancelled listings plus the three cancelled ones all reached the recorder.
    EXPECT_EQ(recorder.requests("GET", kUsersPath).size(), 2 + callers.size());
    auto lines = since.added();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("going offline") != std::string::npos; }));
}

// Repeated markOffline calls publish offline(network) once and end every reachability stream. The
// first stream, opened before, yields the initial state and then offline. The second yields only
// offline, and one opened afterwards yields nothing.
TEST_P(ReachabilityTest, MarkOfflineYieldsOfflineOnceAndEndsEveryStream) {
    auto service = makeTracked();
    auto first = service->reachabilityUpdates();
    auto second = service->reachabilityUpdates();
    run(service->markOffline());
    run(service->markOffline());
    auto third = service->reachabilityUpdates();

    // Reads until next() yields an empty optional, which marks the end of the stream; a stream
    // that never ended would block here.
    auto drain = [this](nvr::ReachabilityFanOut::Stream& stream) {
        std::vector<ReachabilityState> states;
        while (auto state = run(stream.next())) {
            states.push_back(*state);
        }
        return states;
    };
    if (!tracked()) {
        // Token mode without the daemon flag keeps its state and its streams.
        EXPECT_EQ(run(service->reachability()), initial());
        // The first stream still replays the initial state.
        EXPECT_EQ(run(first.next()), initial());
        return;
    }
    const auto offline = ReachabilityState::offline(OfflineReason::network());
    EXPECT_EQ(drain(first), (std::vector<ReachabilityState>{initial(), offline}));
    EXPECT_EQ(drain(second), (std::vector<ReachabilityState>{offline}));
    EXPECT_TRUE(drain(third).empty());
    EXPECT_EQ(run(service->reachability()), offline);
}

// Runs every ReachabilityTest once per credential mode, named by modeName so a failure shows its
// mode.
INSTANTIATE_TEST_SUITE_P(CredentialModes, ReachabilityTest,
                         ::testing::Values(CredentialMode::none, CredentialMode::basic, CredentialMode::token,
                                           CredentialMode::tokenDaemon),
                         [](const auto& info) { return std::string(service_testing::modeName(info.param)); });

// Five system replies are consumed in order by connect and four pings. connect goes unknown,
// probing, online(viewer), and the pings add unauthorized, online(admin), unauthorized,
// online(viewer): seven states in all. The first stream replays only the newest four. The second,
// opened with no change in between, receives the same four as they happen.
TEST_F(OldHttpServiceTest, TheFirstStreamHasTheNewestFourStatesAndLaterOnesOnlyLaterChanges) {
    recorder.on("GET", kSystemPath,
                std::vector<ScriptedReply>{systemReply("1"), FakeRecorder::json(401, "{}"), systemReply("0"),
                                           FakeRecorder::json(401, "{}"), systemReply("1")});
    auto service = makeService(CredentialMode::basic);
    run(service->connect());                    // unknown -> probing -> online(viewer)
    auto late = service->reachabilityUpdates(); // the first caller: everything so far
    // Opened right after the first stream, with nothing published between them.
    auto later = service->reachabilityUpdates();
    EXPECT_FALSE(run(service->ping())); // unauthorized
    EXPECT_TRUE(run(service->ping()));  // online(admin)
    EXPECT_FALSE(run(service->ping())); // unauthorized
    EXPECT_TRUE(run(service->ping()));  // online(viewer)

    using nvr::NVRUserRole;
    // Seven states were published into the first stream; it keeps the newest four.
    std::vector<ReachabilityState> first;
    for (int i = 0; i < 4; ++i) {
        first.push_back(*run(late.next()));
    }
    EXPECT_EQ(first, (std::vector<ReachabilityState>{
                         ReachabilityState::unauthorized(), ReachabilityState::online(NVRUserRole::admin),
                         ReachabilityState::unauthorized(), ReachabilityState::online(NVRUserRole::viewer)}));
    std::vector<ReachabilityState> second;
    for (int i = 0; i < 4; ++i) {
        second.push_back(*run(later.next()));
    }
    EXPECT_EQ(second, first);

    // connect() from online sends nothing.
    const auto sent = recorder.requestCount();
    // From online, connect sends nothing: the request count does not move.
    run(service->connect());
    EXPECT_EQ(recorder.requestCount(), sent);
}

// In none mode a 404 from the system fetch fails connect with serverError and leaves the state at
// probing. The next connect reads role "1" and goes online(viewer). The stream yields unknown,
// probing and online in that order, with no second probing. The fetched system info marks the
// events API as supported.
TEST_F(OldHttpServiceTest, ConnectProbesFromUnknownAndPassesTheFailureOn) {
    recorder.on("GET", kSystemPath, std::vector<ScriptedReply>{FakeRecorder::json(404, ""), systemReply("1")});
    auto service = makeService(CredentialMode::none);
    auto updates = service->reachabilityUpdates();
    auto error = errorOf(service->connect());
    EXPECT_EQ(error->kind(), Kind::serverError);
    EXPECT_EQ(run(service->reachability()), ReachabilityState::probing());
    run(service->connect());
    EXPECT_EQ(run(updates.next()), ReachabilityState::unknown());
    EXPECT_EQ(run(updates.next()), ReachabilityState::probing());
    EXPECT_EQ(run(updates.next()), ReachabilityState::online(nvr::NVRUserRole::viewer));
    // Both flags are read through onService rather than from the test thread.
    EXPECT_TRUE(run(service->onService([service]() -> asio::awaitable<bool> {
        co_return service->hasFetchedSystemInfo() && service->eventsAPISupported();
    })));
}

// Token mode swallows a failed system fetch in connect. The dropped first fetch raises nothing,
// the second succeeds, and the third sends nothing because the system info is already fetched. The
// token goes out as a Bearer Authorization header.
TEST_F(OldHttpServiceTest, ConnectInTokenModeFetchesTheSystemOnceAndNeverFails) {
    recorder.on("GET", kSystemPath, std::vector<ScriptedReply>{ScriptedReply::drop(), systemReply("1")});
    auto service = makeService(CredentialMode::token);
    run(service->connect()); // fails quietly
    run(service->connect()); // succeeds
    run(service->connect()); // already fetched: nothing sent
    EXPECT_EQ(recorder.requests("GET", kSystemPath).size(), 2u);
    EXPECT_EQ(run(service->reachability()), ReachabilityState::online(nvr::NVRUserRole::admin));
    EXPECT_EQ(recorder.requests()[0].header("Authorization"), "Bearer tok");
}

// shutdown ends the stalled listing with networkError, publishes offline(network) after unknown,
// then ends the stream. Afterwards listUsers is refused, ping fails, only the one request ever
// reached the recorder, and the main client reports itself shut down.
TEST_F(OldHttpServiceTest, ShutdownMidRequestFailsItAndLeavesTheServiceOfflineAndSilent) {
    recorder.on("GET", kUsersPath, ScriptedReply::stallForever());
    auto service = makeService(CredentialMode::basic);
    auto updates = service->reachabilityUpdates();
    auto pending = asio::co_spawn(group.executor(), service->listUsers(), asio::use_future);
    ASSERT_TRUE(recorder.waitForRequests(1));
    run(service->shutdown());
    try {
        pending.get();
        ADD_FAILURE() << "the request in flight succeeded";
    } catch (const NVRError& error) {
        EXPECT_EQ(error.kind(), Kind::networkError);
    }
    EXPECT_EQ(run(service->reachability()), ReachabilityState::offline(OfflineReason::network()));
    EXPECT_EQ(run(updates.next()), ReachabilityState::unknown());
    EXPECT_EQ(run(updates.next()), ReachabilityState::offline(OfflineReason::network()));
    EXPECT_EQ(run(updates.next()), std::nullopt);
    EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::notConnected);
    EXPECT_FALSE(run(service->ping()));
    EXPECT_EQ(recorder.requestCount(), 1u);
    EXPECT_TRUE(service->httpClient()->isShutDown());
}

// Sixty-four requests are in flight when shutdown() begins, their answers held. Half go through the service's own
// client, which the shutdown ends; half through a client of the test's own, which it does not, so that their
// successes complete after it, as answers already on their way would. Neither brings the service back: it stays
// offline and not connected, and the stream publishes nothing after the shutdown's offline(network).
TEST_F(OldHttpServiceTest, NothingThatEndsAfterShutdownChangesTheState) {
    auto held = FakeRecorder::json(200, "[]");
    held.holdUntilReleased = true;
    recorder.on("GET", kUsersPath, held);
    auto service = makeService(CredentialMode::basic);
    auto updates = service->reachabilityUpdates();
    // A default-configured client of the test's own, on the same group.
    auto outsideClient = std::make_shared<platform::http::Client>(platform::http::ClientConfiguration{}, group);
    // Same body as listUsersWithin, still inside guarded so the outcome is booked, but with the
    // JSON client's HTTP client swapped for the given one.
    auto listUsersThrough = [](std::shared_ptr<OldHttpService> service,
                               std::shared_ptr<platform::http::Client> client) -> asio::awaitable<void> {
        co_await service->guarded([service, client]() -> asio::awaitable<void> {
            auto json = service->jsonClient();
            json.httpClient = client;
            co_await json.fetch<boost::json::value>(
                json.makeRequest(service->makeURL("users"), platform::http::Method::get),
                [](const boost::json::value& value) { return value; });
        });
    };
    constexpr std::size_t callers = 64;
    std::vector<std::future<void>> ends;
    for (std::size_t i = 0; i < callers; ++i) {
        // Even indices use the service's client and odd ones the outside client, thirty-two each.
        auto client = i % 2 == 0 ? service->httpClient() : outsideClient;
        ends.push_back(asio::co_spawn(group.executor(), listUsersThrough(service, client), asio::use_future));
    }
    ASSERT_TRUE(recorder.waitForRequests(callers));
    run(service->shutdown());
    // shutdown is awaited before the release, so every outside success completes after it.
    recorder.server().releaseHeldReplies();
    std::size_t succeeded = 0;
    for (auto& end : ends) {
        try {
            end.get();
            ++succeeded;
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), Kind::networkError) << error.debugDescription();
        }
    }
    // Exactly the outside half succeeds; shutdown ends the half that went through the service's
    // client.
    EXPECT_EQ(succeeded, callers / 2);

    const auto offline = ReachabilityState::offline(OfflineReason::network());
    EXPECT_EQ(run(service->reachability()), offline);
    EXPECT_FALSE(run(service->isConnected()));
    EXPECT_EQ(run(updates.next()), ReachabilityState::unknown());
    EXPECT_EQ(run(updates.next()), offline);
    EXPECT_EQ(run(updates.next()), std::nullopt);
    EXPECT_EQ(errorOf(service->listUsers())->kind(), Kind::notConnected);
    // All 64 reached the recorder before shutdown, and the refused listing added none.
    EXPECT_EQ(recorder.requestCount(), callers);
}

// The awaitable from listUsers holds the service. After the test's shared_ptr is reset the
// operation still completes, and once it has, the service is gone and its main and streaming
// clients are shut down.
TEST_F(OldHttpServiceTest, OperationsKeepTheServiceAliveAndReleasingItShutsItsClientsDown) {
    recorder.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    auto service = makeService(CredentialMode::basic);
    auto operation = service->listUsers();
    auto client = service->httpClient();
    auto streaming = run(service->onService([service]() -> asio::awaitable<std::shared_ptr<platform::http::Client>> {
        co_return service->streamingClient(1s);
    }));
    // weak observes destruction without extending the service's lifetime.
    std::weak_ptr<OldHttpService> weak = service;
    service.reset();
    EXPECT_TRUE(run(std::move(operation)).empty());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(client->isShutDown());
    EXPECT_TRUE(streaming->isShutDown());
}

// startTask runs the coroutine on the service's strand and keeps the service alive while it runs.
// Cancelling the handle ends it, and the completion handler receives the wait's cancellation as a
// boost system_error.
TEST_F(OldHttpServiceTest, AStartedTaskRunsOnTheStrandHoldsTheServiceAndEndsWhenItsHandleGoes) {
    auto service = makeService(CredentialMode::basic);
    std::weak_ptr<OldHttpService> weak = service;
    std::promise<bool> started;
    std::promise<std::exception_ptr> ended;
    auto task = service->startTask(
        [](OldHttpService* s, std::promise<bool>* started) -> asio::awaitable<void> {
            started->set_value(s->strand().running_in_this_thread());
            // An hour-long wait that only cancellation ends within the test.
            asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await forever.async_wait(asio::use_awaitable);
        }(service.get(), &started),
        [&ended](std::exception_ptr error) { ended.set_value(error); });
    EXPECT_TRUE(started.get_future().get());
    service.reset();
    EXPECT_FALSE(weak.expired()) << "the running task keeps the service";
    task.cancel();
    auto error = ended.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), boost::system::system_error);
}

// The body must run on the group's threads before and after the fetch, even though the caller
// awaits it from a separate io_context. The listing also books online(admin).
TEST_F(OldHttpServiceTest, AGuardedOperationRunsOnTheServicesThreadsWhoeverAwaitsIt) {
    // A caller on another loop (the GUI thread's, in the app) must not have the request built, read and decoded
    // on its own thread.
    recorder.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    auto service = makeService(CredentialMode::basic);
    asio::io_context callerLoop;
    auto body = [](std::shared_ptr<OldHttpService> service) -> asio::awaitable<std::thread::id> {
        co_return co_await service->guarded([service]() -> asio::awaitable<std::thread::id> {
            EXPECT_TRUE(service->eventLoopGroup().isInLoopThread());
            co_await service->jsonClient().fetch<boost::json::value>(
                service->jsonClient().makeRequest(service->makeURL("users"), platform::http::Method::get),
                [](const boost::json::value& json) { return json; });
            EXPECT_TRUE(service->eventLoopGroup().isInLoopThread());
            co_return std::this_thread::get_id();
        });
    };
    // The thread id the body returns must differ from the thread that calls runOn.
    EXPECT_NE(testing_support::runOn(callerLoop, body(service)), std::this_thread::get_id());
    EXPECT_EQ(run(service->reachability()), ReachabilityState::online(nvr::NVRUserRole::admin));
}

// ---- TLS ----

class OldHttpServiceTls : public ::testing::Test {
protected:
    // Every TLS test is skipped, not failed, when TestCertificates reports openssl missing.
    void SetUp() override {
        if (!testing_support::TestCertificates::available()) {
            GTEST_SKIP() << "openssl is not available";
        }
    }
    const testing_support::TestCertificates& certs() { return testing_support::TestCertificates::shared(); }

    // Two loop threads for the services these tests build.
    platform::EventLoopGroup group{2};

    std::shared_ptr<OldHttpService> serviceFor(const FakeRecorder& recorder, std::string address,
                                               std::optional<std::vector<std::uint8_t>> pin) {
        auto settings = settingsFor(CredentialMode::basic, recorder.port(), true);
        settings.address = std::move(address);
        settings.pinnedCertificate = std::move(pin);
        settings.eventLoopGroup = &group;
        settings.configureClient = [](platform::http::ClientConfiguration& configuration) {
            configuration.addressOverrides = {{"nvr.test", "127.0.0.1"}};
        };
        return OldHttpService::make(settings);
    }
    // Runs listUsers on the group and returns its NVRError, or nullopt on success.
    std::optional<NVRError> listUsersError(const std::shared_ptr<OldHttpService>& service) {
        try {
            testing_support::runOn(group, service->listUsers());
            return std::nullopt;
        } catch (const NVRError& error) {
            return error;
        }
    }
};

// A pin equal to the recorder's DER certificate succeeds. A different pin puts the trust policy in
// pinned mode and fails each handshake as certificateMismatch, and three of those count as strikes
// that leave the service offline(certificateMismatch).
TEST_F(OldHttpServiceTls, AMatchingPinIsTrustedAndAMismatchingOneIsACountedCertificateMismatch) {
    FakeRecorder recorder(certs().selfSignedIp);
    recorder.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    EXPECT_EQ(listUsersError(serviceFor(recorder, "127.0.0.1", certs().selfSignedIp.der)), std::nullopt);

    auto wrong = serviceFor(recorder, "127.0.0.1", certs().selfSignedLocalhost.der);
    EXPECT_EQ(wrong->tlsConfig().mode(), platform::tls::TrustPolicy::Mode::pinned);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listUsersError(wrong)->kind(), Kind::certificateMismatch);
    }
    EXPECT_EQ(testing_support::runOn(group, wrong->reachability()),
              ReachabilityState::offline(OfflineReason::certificateMismatch()));
}

// Without a pin, a self-signed certificate is accepted toward 127.0.0.1. Toward a name the policy
// is systemRoots: with the test CA's file in scope a CA-signed leaf verifies, and the self-signed
// certificate fails as certificateMismatch.
TEST_F(OldHttpServiceTls, WithoutAPinLoopbackIsAcceptedAndOtherHostsMustVerifyWithTheirName) {
    FakeRecorder selfSigned(certs().selfSignedIp);
    selfSigned.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    EXPECT_EQ(listUsersError(serviceFor(selfSigned, "127.0.0.1", std::nullopt)), std::nullopt);

    testing_support::ScopedCertFile roots(certs().ca.certPath);
    FakeRecorder signed_(certs().caSignedLeaf);
    signed_.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    auto verified = serviceFor(signed_, "nvr.test", std::nullopt);
    EXPECT_EQ(verified->tlsConfig().mode(), platform::tls::TrustPolicy::Mode::systemRoots);
    EXPECT_EQ(listUsersError(verified), std::nullopt);

    EXPECT_EQ(listUsersError(serviceFor(selfSigned, "nvr.test", std::nullopt))->kind(), Kind::certificateMismatch);
    // Only the loopback request reached the self-signed recorder; the rejected handshake sent no
    // HTTP request.
    EXPECT_EQ(selfSigned.requests().size(), 1u);
}

// Wildcard DNS services hand out names like "10.0.0.5.nip.io": a server added by one is reached by that name.
TEST_F(OldHttpServiceTls, AServerIsReachedByANameThatBeginsLikeAnIPv4Address) {
    // The name is mapped to loopback and the recorder's certificate is pinned, so only name
    // handling is under test. The address is kept as a name, not parsed as an IPv4 literal, and
    // the Host header carries it with the port.
    FakeRecorder recorder(certs().selfSignedIp);
    recorder.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    auto settings = settingsFor(CredentialMode::basic, recorder.port(), true);
    settings.address = "10.0.0.5.nip.io";
    settings.pinnedCertificate = certs().selfSignedIp.der;
    settings.eventLoopGroup = &group;
    settings.configureClient = [](platform::http::ClientConfiguration& configuration) {
        configuration.addressOverrides = {{"10.0.0.5.nip.io", "127.0.0.1"}};
    };
    EXPECT_EQ(listUsersError(OldHttpService::make(settings)), std::nullopt);
    auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Host"), "10.0.0.5.nip.io:" + std::to_string(recorder.port()));
}

// A pin that is not exactly one DER certificate is ignored, and the policy falls back to
// systemRoots. The rows are arbitrary bytes, a valid certificate with one trailing zero byte, and
// an empty vector.
TEST_F(OldHttpServiceTls, APinThatIsNotOneDerCertificateFallsBackToTheSystemRoots) {
    testing_support::ScopedCertFile roots(certs().ca.certPath);
    auto notDer = std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'd', 'e', 'r'};
    auto derWithTrailer = certs().selfSignedIp.der;
    // One extra byte after the certificate is enough for the whole pin to be ignored.
    derWithTrailer.push_back(0);

    FakeRecorder signed_(certs().caSignedLeaf);
    signed_.on("GET", kUsersPath, FakeRecorder::json(200, "[]"));
    FakeRecorder selfSigned(certs().selfSignedIp);
    // Each pin is tried against both recorders: the CA-signed one verified by name succeeds, and
    // the self-signed loopback one is rejected.
    for (const auto& pin : {notDer, derWithTrailer, std::vector<std::uint8_t>{}}) {
        auto service = serviceFor(signed_, "nvr.test", pin);
        EXPECT_EQ(service->tlsConfig().mode(), platform::tls::TrustPolicy::Mode::systemRoots);
        EXPECT_EQ(listUsersError(service), std::nullopt);
        // Not accept-any, even toward loopback.
        EXPECT_EQ(listUsersError(serviceFor(selfSigned, "127.0.0.1", pin))->kind(), Kind::certificateMismatch);
    }
}

} // namespace
