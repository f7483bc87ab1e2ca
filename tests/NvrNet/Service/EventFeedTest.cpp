// The event feed against real peers: a WebSocket server sending hand-built binary frames, and a scripted
// recorder for polling. Waits are paced on the service's ManualTestClock.

#include "NvrAPI/GlobalID.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "NvrLog/Redaction.hpp"
#include "Platform/Text/Base64.hpp"
#include "ServiceFixture.hpp"
#include "support/LogLinesSince.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWebSocketServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nvr::NVRError;
using nvr::OldHttpService;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using service_testing::settingsFor;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using testing_support::TestWebSocketServer;
using testing_support::WsFrame;
using testing_support::WsStep;
using EventStream = platform::AsyncThrowingStream<nvr::Event>;

// Builds one event record. The id is spliced in as a JSON number and `type` as a raw JSON token,
// so the default "3000" is a number. The polling test's eventJson(500, "1") gives a record with
// type 1, which the feed cannot convert. Every record carries device 3 and a one-rectangle
// overlay.
std::string eventJson(std::int64_t id, const std::string& type = "3000") {
    return R"({"time":"2024-05-01T10:00:00.250Z","id":)" + std::to_string(id) + R"(,"device":3,"type":)" + type +
           R"(,"overlay":{"rects":[{"x":1,"y":2,"w":3,"h":4,"l":1,"e":3000}]}})";
}

// A binary message: version, type, stream id 0x0102 and the announced length, big-endian, then the bytes.
WsFrame frame(std::uint8_t type, const std::string& payload, std::optional<std::uint32_t> announced = std::nullopt) {
    // The announced length defaults to the payload's size. It can be overridden so that a frame
    // claims more or fewer bytes than it carries: frame(6, "", 10) is an 8-byte header announcing
    // 10.
    const std::uint32_t length = announced.value_or(static_cast<std::uint32_t>(payload.size()));
    // Eight header bytes: version 1, the type, the two stream-id bytes, then the length from most
    // to least significant byte. Each cast keeps the low 8 bits of its shift, so a length of 300
    // (0x0000012C) gives 0x00 0x00 0x01 0x2C.
    std::string bytes = {'\x01',
                         static_cast<char>(type),
                         '\x01',
                         '\x02',
                         static_cast<char>(length >> 24),
                         static_cast<char>(length >> 16),
                         static_cast<char>(length >> 8),
                         static_cast<char>(length)};
    // The first member marks a binary message; a frame built with false is sent as text, which the
    // feed ignores.
    return {true, bytes + payload};
}

// Type 6 is the only type whose payload the feed decodes as an event; the frames of types 4 and 9
// in the tests below produce nothing.
WsFrame eventFrame(std::int64_t id) {
    return frame(6, eventJson(id));
}

// This is not a gtest fixture. Tests create it inside their bodies, so a looping test can build a
// fresh service, clock and recorder for each case. ServiceFixture supplies `recorder`, `clock`,
// `group`, `run` and `makeService`.
class EventFeed : public ServiceFixture {
public:
    // The service is null until useServer or a test assigns it; the destructor checks for that.
    std::shared_ptr<OldHttpService> service;
    // The suite's cases share a process, and so the log: a case counts only the lines logged since its feed was
    // made.
    testing_support::LogLinesSince logSince;

    // The lines logged since this feed was made that hold `text`.
    std::vector<std::string> logLinesContaining(const std::string& text) const {
        // The lines are read once, then filtered, so a call sees a single snapshot of the log.
        auto lines = logSince.added();
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return found;
    }

    void useServer(std::uint16_t port, CredentialMode mode = CredentialMode::basic, bool https = false,
                   std::optional<std::vector<std::uint8_t>> pin = std::nullopt) {
        auto settings = settingsFor(mode, port, https);
        settings.pinnedCertificate = std::move(pin);
        service = makeService(std::move(settings));
    }

    // The feed is created through onService, so eventsViaWebSocket runs inside the service's task
    // rather than on the test thread. The captured pointer keeps the service alive for that call,
    // and `run` blocks until the stream is handed back.
    EventStream socketFeed() {
        return run(
            service->onService([s = service]() -> asio::awaitable<EventStream> { co_return s->eventsViaWebSocket(); }));
    }

    // An empty result means the stream has finished. It becomes an exception, so the test fails
    // instead of dereferencing nothing.
    nvr::Event nextEvent(EventStream& stream) {
        auto event = run(stream.next());
        if (!event) {
            throw std::runtime_error("the feed ended");
        }
        return std::move(*event);
    }

    // Until the feed sleeps on the clock (a generous real-time deadline only as a safety net).
    void waitForSleepers(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The count must match exactly. A feed that is connecting or polling between sleeps shows
        // 0, so the loop waits until the feed has actually gone to sleep.
        while (run(clock->sleeperCount()) != count) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no sleep on the clock";
            std::this_thread::yield();
        }
    }
    // Moves the test clock forward and wakes every sleeper whose wake-up time has been reached.
    // Time never passes on its own.
    void advance(nvr::TestClock::Duration by) { run(clock->advance(by)); }

    // The feed's task holds the service; once it has ended only the test does.
    void waitUntilFeedEnded() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The test's own pointer accounts for one reference, and any count above that means the
        // feed's task still holds the service.
        while (service.use_count() > 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the feed's task did not end";
            std::this_thread::yield();
        }
    }

    // Feed warnings begin with the service's base URL in brackets, masked the same way the log
    // masks it, followed by a space. Matching on this prefix ties a line to this service.
    std::string warningPrefix() const { return "[" + nvr::maskedForLogging(service->baseURL()) + "] "; }

    // A test's stream is gone by now, which cancels the feed; its task must end before the clock and the
    // recorder go, or it would still be waiting on them (and hold the service) when the program ends. The
    // test clock does not observe cancellation: a feed asleep on it notices only when the clock moves.
    ~EventFeed() {
        // If the destructor cannot finish within a minute of real time, it records a failure and
        // gives up, rather than hanging the whole suite.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (service && service.use_count() > 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the feed's task did not end";
                return;
            }
            // A jump of an hour passes any backoff or poll interval the tests use, so a sleeping
            // feed wakes up and sees that it has been cancelled.
            advance(1h);
            std::this_thread::yield();
        }
    }
};

// ---- Web socket ----

TEST(EventFeedSocket, TheURLFollowsTheSchemeAndBasePath) {
    // The service is made directly with OldHttpService::make on a one-thread loop group, because
    // computing the URL needs no recorder or clock.
    platform::EventLoopGroup group(1);
    for (bool https : {false, true}) {
        auto settings = settingsFor(CredentialMode::none, 8443, https);
        settings.eventLoopGroup = &group;
        auto service = OldHttpService::make(settings);
        EXPECT_EQ(service->webSocketEventsURL(), std::string(https ? "wss" : "ws") + "://127.0.0.1:8443/vtnvr/ws/live");
    }
}

// The frames arrive in this order. Only the frame with trailing bytes and the last frame yield
// events, so the first two events delivered are ids 3 and 4. The short frame and the undecodable
// one are each logged and skipped without ending the session.
TEST(EventFeedSocket, EventFramesReachTheReaderAndEverythingElseIsSkipped) {
    EventFeed feed;
    TestWebSocketServer server(
        {.sendOnConnect = {
             WsFrame{false, eventJson(1)}, // text: ignored
             frame(4, "ping"),             // another type: skipped silently
             frame(9, eventJson(2)),       // unknown type: skipped silently
             frame(6, "", 10),             // 8 bytes announcing 10
             frame(6, eventJson(3) + "trailing",
                   static_cast<std::uint32_t>(eventJson(3).size())), // bytes after the payload ignored
             frame(6, R"({"time":"x"})"),                            // the decoder's own warning
             eventFrame(4),
         }});
    feed.useServer(server.port());
    auto stream = feed.socketFeed();
    auto first = feed.nextEvent(stream);
    auto second = feed.nextEvent(stream);
    // The feed packs both the event id and the device (3 in every record) under NVR 1, so both
    // come out as pack(1, 3).
    EXPECT_EQ(first.id(), nvr::GlobalID::pack(1, 3));
    EXPECT_EQ(first.deviceID(), nvr::GlobalID::pack(1, 3));
    ASSERT_TRUE(first.overlay);
    EXPECT_EQ(second.id(), nvr::GlobalID::pack(1, 4));

    // The announcing-10 frame carried only its 8-byte header, and exactly one warning names that
    // mismatch.
    const std::string shortFrame = "runWebSocketEventSession WS EVENT frame payloadLength 10 exceeds 8-byte buffer";
    EXPECT_EQ(feed.logLinesContaining(shortFrame).size(), 1u);
    ASSERT_EQ(server.upgrades().size(), 1u);
    const auto upgrade = server.upgrades()[0];
    EXPECT_EQ(upgrade.target, "/vtnvr/ws/live");
    // CredentialMode::basic sends the upgrade with the fixture's admin/secret pair as a Basic
    // header.
    EXPECT_EQ(upgrade.header("Authorization"), "Basic " + platform::base64Encode("admin:secret"));
}

TEST(EventFeedSocket, AReaderCancelledOnAQuietServerClosesWith1001AndTheFeedEnds) {
    EventFeed feed;
    TestWebSocketServer server({.sendOnConnect = {eventFrame(1)}});
    feed.useServer(server.port(), CredentialMode::token);
    auto stream = feed.socketFeed();
    feed.nextEvent(stream);

    // The reader waits for an event that never comes; then its task is cancelled.
    std::promise<std::exception_ptr> ended;
    // stream.next() runs as a separately spawned task so that it can be cancelled while it waits.
    // The completion handler hands its exception back through the promise.
    auto reader = platform::spawn(feed.group.executor(), stream.next(),
                                  [&ended](std::exception_ptr error) { ended.set_value(error); });
    reader.cancel();
    auto error = ended.get_future().get();
    // A cancelled read ends with an exception rather than an empty result.
    EXPECT_TRUE(error);

    ASSERT_TRUE(server.waitUntil([&] { return server.closeCode().has_value(); }));
    // 1001 is the WebSocket "going away" close code.
    EXPECT_EQ(server.closeCode(), 1001);
    ASSERT_TRUE(server.waitUntil([&] { return server.connectionsEnded() == 1; }));
    feed.waitUntilFeedEnded();
    // There is still only one connection: a cancelled reader ends the feed instead of making it
    // reconnect.
    EXPECT_EQ(server.connectionsAccepted(), 1u);
    EXPECT_EQ(server.upgrades()[0].header("Authorization"), "Bearer tok");
}

TEST(EventFeedSocket, DroppingTheStreamClosesTheSocketWith1001) {
    EventFeed feed;
    TestWebSocketServer server({.sendOnConnect = {eventFrame(1)}});
    feed.useServer(server.port());
    {
        // When this block ends, the stream is destroyed while the feed is waiting on the open
        // socket; nothing else cancels it.
        auto stream = feed.socketFeed();
        feed.nextEvent(stream); // the socket is open and waiting for the next message
    }
    ASSERT_TRUE(server.waitUntil([&] { return server.closeCode().has_value(); }));
    EXPECT_EQ(server.closeCode(), 1001);
    feed.waitUntilFeedEnded();
}

TEST(EventFeedSocket, AClosingServerIsReconnectedAfterAGrowingBackoffThatNeverResets) {
    EventFeed feed;
    // Each script drives one connection, in order. The first connection delivers event 1 and
    // closes. The second delivers event 2 after a pause and closes. The third closes at once. The
    // fourth delivers event 3 and stays open. The delays grow 0.5, 1.0, 1.5 s: each close adds 0.5
    // s, even after a connection that delivered an event.
    TestWebSocketServer server({.connectionScripts = {
                                    {WsStep::send(eventFrame(1)), WsStep::close(1000)},
                                    {WsStep::pause(20ms), WsStep::send(eventFrame(2)), WsStep::close(1000)},
                                    {WsStep::close(1000)},
                                    {WsStep::send(eventFrame(3))},
                                }});
    feed.useServer(server.port());
    auto stream = feed.socketFeed();
    const std::string ended = "WS events session ended, reconnecting in ";
    const std::string why = ": WebSocket: the server closed the connection with code 1000";

    EXPECT_EQ(nvr::GlobalID::remoteId(feed.nextEvent(stream).id()), 1);
    feed.waitForSleepers(1);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + ended + "0.5 seconds" + why).size(), 1u);
    // At 400 ms into a 500 ms backoff, the feed is still asleep and has not connected again. The
    // next 100 ms makes it due.
    feed.advance(400ms);
    EXPECT_EQ(feed.run(feed.clock->sleeperCount()), 1u); // not due yet
    EXPECT_EQ(server.connectionsAccepted(), 1u);
    feed.advance(100ms);

    EXPECT_EQ(nvr::GlobalID::remoteId(feed.nextEvent(stream).id()), 2);
    feed.waitForSleepers(1);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + ended + "1.0 seconds" + why).size(), 1u);
    feed.advance(1s);

    feed.waitForSleepers(1);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + ended + "1.5 seconds" + why).size(), 1u);
    // The third connection closed without sending anything, and the feed is again asleep before
    // the fourth.
    EXPECT_EQ(server.connectionsAccepted(), 3u);
    feed.advance(1500ms);

    EXPECT_EQ(nvr::GlobalID::remoteId(feed.nextEvent(stream).id()), 3);
    EXPECT_EQ(server.connectionsAccepted(), 4u);
    const auto warnings = feed.logLinesContaining(feed.warningPrefix() + ended);
    ASSERT_EQ(warnings.size(), 3u);
    // Warnings are logged at the "[W] " level and name the eventsViaWebSocket function before the
    // service prefix.
    EXPECT_TRUE(warnings[0].starts_with("[W] ")) << warnings[0];
    EXPECT_NE(warnings[0].find(" eventsViaWebSocket " + feed.warningPrefix()), std::string::npos) << warnings[0];
}

TEST(EventFeedSocket, SecureSocketsTrustOnlyThePinOrTheLoopbackHost) {
    if (!testing_support::TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not available";
    }
    const auto& certs = testing_support::TestCertificates::shared();
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> pin;
        bool accepted;
    };
    // The server always presents the self-signed IP certificate. Pinning exactly that certificate
    // is accepted, and pinning a different one is refused. With no pin, the server is still
    // accepted because it is this computer.
    const std::vector<Case> cases = {
        {"matching pin", certs.selfSignedIp.der, true},
        {"another certificate pinned", certs.selfSignedLocalhost.der, false},
        {"no pin toward this computer", std::nullopt, true},
    };
    for (const auto& c : cases) {
        EventFeed feed;
        TestWebSocketServer server({.tls = certs.selfSignedIp, .sendOnConnect = {eventFrame(7)}});
        feed.useServer(server.port(), CredentialMode::basic, true, c.pin);
        auto stream = feed.socketFeed();
        if (c.accepted) {
            EXPECT_EQ(nvr::GlobalID::remoteId(feed.nextEvent(stream).id()), 7) << c.name;
            ASSERT_EQ(server.upgrades().size(), 1u) << c.name;
            EXPECT_EQ(server.upgrades()[0].header("Authorization"), "Basic " + platform::base64Encode("admin:secret"));
        } else {
            // A refused certificate fails the TLS handshake and sends the feed into its first 0.5
            // s backoff. No upgrade request reaches the server, so the credentials are never sent.
            feed.waitForSleepers(1);
            EXPECT_TRUE(server.upgrades().empty()) << c.name << ": credentials reached an unpinned server";
            const auto warnings = feed.logLinesContaining(
                feed.warningPrefix() +
                "WS events session ended, reconnecting in 0.5 seconds: WebSocket: TLS handshake failed");
            EXPECT_EQ(warnings.size(), 1u) << c.name;
        }
    }
}

TEST(EventFeedSocket, ARefusedUpgradeIsRetriedLikeAnyOtherFailure) {
    EventFeed feed;
    // The system information says the recorder has the socket; the recorder then refuses the upgrade.
    feed.recorder.on("GET", "/vtnvr/system/system", FakeRecorder::json(200, R"({"role":"0","eventsAPI":"1"})"));
    feed.service = feed.makeService(CredentialMode::basic);
    auto stream = feed.run(feed.service->events());
    feed.waitForSleepers(1);
    ASSERT_EQ(feed.recorder.requests("GET", "/vtnvr/ws/live").size(), 1u);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() +
                                      "WS events session ended, reconnecting in 0.5 seconds: WebSocket: the server "
                                      "refused the upgrade with status 404")
                  .size(),
              1u);
    feed.advance(500ms);
    // The refused upgrade counts as a session failure like any other, so the second delay grows to
    // 1.0 s.
    feed.waitForSleepers(1); // the second attempt was refused as well
    EXPECT_EQ(feed.recorder.requests("GET", "/vtnvr/ws/live").size(), 2u);
    EXPECT_EQ(
        feed.logLinesContaining(feed.warningPrefix() + "WS events session ended, reconnecting in 1.0 seconds").size(),
        1u);
}

// ---- Polling ----

// Events `from` to `to`, then `more` records as given.
std::string eventList(std::int64_t from, std::int64_t to, const std::vector<std::string>& more = {}) {
    // Every element except the first is preceded by a comma. When `from` is greater than `to`, the
    // range adds nothing: eventList(5, 5) gives a one-record array, and eventList(1, 0) with no
    // extra records gives "[]".
    std::string json;
    for (auto id = from; id <= to; ++id) {
        json += (json.empty() ? "" : ",") + eventJson(id);
    }
    for (const auto& record : more) {
        json += (json.empty() ? "" : ",") + record;
    }
    return "[" + json + "]";
}

std::vector<std::string> pollTargets(const FakeRecorder& recorder) {
    std::vector<std::string> targets;
    // Keeps only event polls, in the order they were sent, with their query strings. The
    // system-information request is left out.
    for (const auto& request : recorder.requests()) {
        if (request.path.starts_with("/vtnvr/events/")) {
            targets.push_back(request.rawTarget);
        }
    }
    return targets;
}

TEST(EventFeedPolling, PagesFollowTheLastDeliveredEventAndFailuresBackOffUntilASuccess) {
    EventFeed feed;
    // "eventsAPI":"0" makes events() choose polling.
    feed.recorder.on("GET", "/vtnvr/system/system", FakeRecorder::json(200, R"({"role":"0","eventsAPI":"0"})"));
    // The first page is asked again while nothing has been delivered; 120's successor is 121 even though a
    // record after it (id 500, an unknown event type) cannot be converted.
    feed.recorder.on(
        "GET", "/vtnvr/events/-20",
        {FakeRecorder::json(200, "[]"), FakeRecorder::json(200, eventList(101, 120, {eventJson(500, "1")}))});
    feed.recorder.on("GET", "/vtnvr/events/121",
                     {FakeRecorder::json(200, "[]"), FakeRecorder::json(503, ""), FakeRecorder::json(503, ""),
                      FakeRecorder::json(200, eventList(121, 121))});
    feed.recorder.on("GET", "/vtnvr/events/122", FakeRecorder::json(503, ""));
    feed.service = feed.makeService(CredentialMode::basic);
    // Reachability is captured before the feed starts, so the final check shows that polling, even
    // when it fails, leaves it unchanged.
    const auto reachability = feed.run(feed.service->reachability());
    auto stream = feed.run(feed.service->events());
    const std::string failed = "events poll failed, retrying in ";

    // The first poll starts from -20 and found nothing, so the feed sleeps the 0.5 s poll interval
    // and asks the same path again.
    feed.waitForSleepers(1); // after the empty first page
    feed.advance(500ms);
    for (std::int64_t id = 101; id <= 120; ++id) {
        EXPECT_EQ(feed.nextEvent(stream).id(), nvr::GlobalID::pack(1, static_cast<std::int32_t>(id)));
    }
    feed.waitForSleepers(1);
    // The next path is the last delivered id plus one (121). Record 500 follows 120 in the page,
    // but it is skipped, so it does not move the cursor.
    feed.advance(500ms); // events/121: empty, the path stays
    feed.waitForSleepers(1);
    feed.advance(500ms); // events/121: 503
    feed.waitForSleepers(1);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + failed + "0.5 seconds: serverError(status: 503)").size(),
              1u);
    feed.advance(500ms); // 503 again
    feed.waitForSleepers(1);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + failed + "1.0 seconds: serverError(status: 503)").size(),
              1u);
    // Event 121 arrives after the 1.0 s retry. Success resets the backoff, so the later failure on
    // 122 waits 0.5 s again and the 0.5 s warning count becomes 2.
    feed.advance(1s); // event 121, then the poll interval
    EXPECT_EQ(feed.nextEvent(stream).id(), nvr::GlobalID::pack(1, 121));
    feed.waitForSleepers(1);
    feed.advance(500ms); // events/122: 503, and the delay starts again at 0.5 s
    feed.waitForSleepers(1);
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + failed + "0.5 seconds: serverError(status: 503)").size(),
              2u);

    // There are seven polls: -20 twice, 121 four times (empty, 503, 503, success), and 122 once.
    // Each poll asks for overlay=1.
    EXPECT_EQ(pollTargets(feed.recorder),
              (std::vector<std::string>{"/vtnvr/events/-20?overlay=1", "/vtnvr/events/-20?overlay=1",
                                        "/vtnvr/events/121?overlay=1", "/vtnvr/events/121?overlay=1",
                                        "/vtnvr/events/121?overlay=1", "/vtnvr/events/121?overlay=1",
                                        "/vtnvr/events/122?overlay=1"}));
    // Warnings name the polling function; the feed never counts toward the service's reachability.
    EXPECT_NE(feed.logLinesContaining(failed).back().find(" eventsViaPolling ["), std::string::npos);
    EXPECT_EQ(feed.run(feed.service->reachability()), reachability);
}

TEST(EventFeedPolling, TheEventAfter2147483647IsAskedFor2147483648) {
    EventFeed feed;
    // 2147483647 is the largest 32-bit value. The next request must ask for 2147483648, not a
    // wrapped negative number.
    feed.recorder.on("GET", "/vtnvr/events/-20", FakeRecorder::json(200, eventList(2147483647, 2147483647)));
    feed.recorder.on("GET", "/vtnvr/events/2147483648", FakeRecorder::json(200, "[]"));
    feed.service = feed.makeService(CredentialMode::basic);
    // Calls eventsViaPolling directly instead of events(), so the feed does not choose a transport
    // first.
    auto stream = feed.run(feed.service->onService(
        [s = feed.service]() -> asio::awaitable<EventStream> { co_return s->eventsViaPolling(); }));
    EXPECT_EQ(feed.nextEvent(stream).id(), nvr::GlobalID::pack(1, 2147483647));
    feed.waitForSleepers(1);
    feed.advance(500ms);
    ASSERT_TRUE(feed.recorder.waitForRequests(2));
    EXPECT_EQ(pollTargets(feed.recorder).back(), "/vtnvr/events/2147483648?overlay=1");
}

TEST(EventFeedPolling, RefusalsEndTheFeedWithTheirErrorAtOnce) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        NVRError::Kind kind;
    };
    // A 401, or a 403 with no message, maps to accessDenied. A 403 that carries a message maps to
    // operationNotAllowed.
    const std::vector<Case> cases = {
        {"401", FakeRecorder::json(401, ""), NVRError::Kind::accessDenied},
        {"403", FakeRecorder::json(403, "{}"), NVRError::Kind::accessDenied},
        {"a refusal with a message", FakeRecorder::json(403, R"({"message":"no events for you"})"),
         NVRError::Kind::operationNotAllowed},
    };
    for (const auto& c : cases) {
        EventFeed feed;
        feed.recorder.on("GET", "/vtnvr/events/-20", c.reply);
        feed.service = feed.makeService(CredentialMode::basic);
        auto stream = feed.run(feed.service->events());
        try {
            // The refusal ends the feed on its first poll, with no retry sleep, and its error is
            // rethrown from next().
            feed.run(stream.next());
            ADD_FAILURE() << c.name << ": the feed did not fail";
        } catch (const NVRError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
        }
        feed.waitUntilFeedEnded();
        EXPECT_EQ(pollTargets(feed.recorder).size(), 1u) << c.name;
        // No sleeper is left on the clock, which shows the feed did not schedule a retry after the
        // refusal.
        EXPECT_EQ(feed.run(feed.clock->sleeperCount()), 0u) << c.name;
    }
}

TEST(EventFeedPolling, AFailedSystemInformationFetchIsLoggedAndTheFeedPolls) {
    EventFeed feed;
    // A failing system-information fetch does not fail events(). The feed logs the failure and
    // falls back to polling, as the expected warning spells out.
    feed.recorder.on("GET", "/vtnvr/system/system", FakeRecorder::json(500, ""));
    feed.recorder.on("GET", "/vtnvr/events/-20", FakeRecorder::json(200, eventList(5, 5)));
    feed.service = feed.makeService(CredentialMode::basic);
    auto stream = feed.run(feed.service->events());
    EXPECT_EQ(feed.nextEvent(stream).id(), nvr::GlobalID::pack(1, 5));
    EXPECT_EQ(feed.logLinesContaining(feed.warningPrefix() + "events: system-info fetch failed, defaulting to "
                                                             "eventsAPISupported=false: serverError(status: 500)")
                  .size(),
              1u);
}

TEST(EventFeedPolling, AReaderThatStopsDuringTheSleepEndsTheFeedWhenTheSleepReturns) {
    EventFeed feed;
    feed.recorder.on("GET", "/vtnvr/events/-20", FakeRecorder::json(200, "[]"));
    feed.service = feed.makeService(CredentialMode::basic);
    {
        // The stream is dropped while the feed sleeps after its first empty poll. The test clock
        // does not see the cancellation until it moves.
        auto stream = feed.run(feed.service->events());
        feed.waitForSleepers(1);
    }
    // Moving the clock wakes the feed. It then notices that its reader is gone and ends without a
    // second poll.
    feed.advance(500ms);
    feed.waitUntilFeedEnded();
    EXPECT_EQ(pollTargets(feed.recorder).size(), 1u);
}

} // namespace
