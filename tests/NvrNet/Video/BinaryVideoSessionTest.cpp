// Binary video sessions of OldHttpService against a scripted recorder over real TCP and TLS connections.

#include "NvrNet/Video/BinaryVideoSession.hpp"
#include "NvrNet/Video/LiveVideoSessionHandler.hpp"
#include "VideoSessionFixture.hpp"
#include "support/TestHttpServer.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace video_testing;
using testing_support::TestCertificates;
using testing_support::TestVideoRecorder;
using testing_support::VideoStep;
using testing_support::WireFrame;

namespace {

const WireFrame media{.type = 1, .flags = 1, .payload = {9, 8, 7}};
// One byte past 64 MiB, which is 67108865; the too-large cases expect this number in their error
// text.
const std::int64_t tooLarge = 64ll * 1024 * 1024 + 1;

class BinaryVideoSession : public testing::Test, public VideoServiceFixture {
protected:
    // The receivers write into this log and the tests read it under its mutex, so results are seen
    // on the test thread.
    std::shared_ptr<ReceiverLog> log = std::make_shared<ReceiverLog>();

    // The camera id is packed with 1, the service's own recorder, after being narrowed to int32.
    std::shared_ptr<nvr::LiveVideoSession2> open(nvr::OldHttpService& service, std::int64_t cameraRemoteId = 5) {
        return run(service.liveVideo2(nvr::GlobalID::pack(1, static_cast<std::int32_t>(cameraRemoteId)),
                                      std::make_shared<RecordingReceiver>(log)));
    }
    // This waits for the receiver's release and then requires exactly one end. It returns that
    // end, where nullopt means a normal end. If no end was recorded, it returns nullopt after
    // failing the check.
    std::optional<nvr::NVRError> onlyEnd() {
        EXPECT_TRUE(log->waitForRelease());
        std::lock_guard lock(log->mutex);
        EXPECT_EQ(log->ends.size(), 1u);
        return log->ends.empty() ? std::nullopt : log->ends.front();
    }
};

std::string expectedRequest(const std::string& path, const std::string& host, const std::string& auth) {
    // The auth argument carries its own trailing CRLF when present, so the request always ends
    // with an empty line.
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: application/octet-stream\r\n" + auth + "\r\n";
}

class BinaryVideoTransport : public BinaryVideoSession, public testing::WithParamInterface<bool> {};

TEST_P(BinaryVideoTransport, DeliversRealPicturesByteForByteAndEndsOnceWhenTheRecorderCloses) {
    const bool tls = GetParam();
    if (tls && !TestCertificates::available())
        GTEST_SKIP() << "openssl is missing";
    auto units = h264AccessUnits(6, 3);
    ASSERT_EQ(units.size(), 6u);
    auto jpeg = jpegPicture(64, 48);
    // The recorder first sends an HTTP head, a ping, the 200 status and a format record, so the
    // session must skip or handle each of these before the media arrives.
    std::vector<VideoStep> script{VideoStep::text("HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\n"), VideoStep::ping(),
                                  VideoStep::status(200),
                                  VideoStep::format(testing_support::formatRecord(1, 320, 240, {0x67, 1}, {0x68}))};
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Each frame cut into three writes, the header itself split, so frames straddle reads.
        script.push_back(VideoStep::frame({.type = 1,
                                           .flags = static_cast<std::uint8_t>(i % 3 == 0),
                                           .timestamp = 1000 + i,
                                           .senderHostFiletime = 7000 + i,
                                           .payload = units[i]},
                                          3, {5, 24 + units[i].size() / 2}));
    }
    // This offline step is expected to reach the receiver as a single tcpError offline reason.
    script.push_back(VideoStep::offline(3));
    // A type 3 frame carrying a JPEG must be delivered unchanged as the seventh unit.
    script.push_back(VideoStep::frame({.type = 3, .flags = 1, .timestamp = 42, .payload = jpeg}));
    script.push_back(VideoStep::close());
    // The optional lets the TLS and TCP recorder constructors be chosen at run time.
    std::optional<TestVideoRecorder> recorder;
    if (tls)
        recorder.emplace(script, TestCertificates::shared().selfSignedIp);
    else
        recorder.emplace(script);
    auto service = this->service(recorder->port(), tls);
    auto session = open(*service);
    ASSERT_TRUE(onlyEnd() == std::nullopt);
    std::lock_guard lock(log->mutex);
    // The six H.264 access units are followed by the JPEG.
    ASSERT_EQ(log->units.size(), units.size() + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(log->units[i].bytes, units[i]) << i;
        EXPECT_EQ(log->units[i].timestamp, 1000 + i);
        EXPECT_EQ(log->units[i].senderHostFiletime, 7000 + i);
        // Every third frame was sent with flag 1, so isKeyframe must match i % 3 == 0.
        EXPECT_EQ(log->units[i].isKeyframe, i % 3 == 0);
    }
    EXPECT_EQ(log->units.back().bytes, jpeg);
    ASSERT_EQ(log->formats.size(), 1u);
    EXPECT_EQ(log->formats[0].dimensions.width, 320);
    EXPECT_EQ(log->pings, 1);
    EXPECT_EQ(log->offline, std::vector{nvr::LiveVideoOfflineReason::tcpError});
}

INSTANTIATE_TEST_SUITE_P(Transports, BinaryVideoTransport, testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Tcp"; });

struct RequestCase {
    const char* name;
    std::optional<std::string> token, username, password;
    std::int32_t cameraRemoteId;
    std::string expectedPathAndAuth; // path, then "|" and the authorisation line
};

class BinaryVideoRequest : public BinaryVideoSession, public testing::WithParamInterface<RequestCase> {};

TEST_P(BinaryVideoRequest, SendsExactlyTheRequestLineHostAcceptAndAuthorisation) {
    const auto& c = GetParam();
    TestVideoRecorder recorder({VideoStep::close()});
    auto settings = this->settings(recorder.port());
    // The credentials are set directly on the settings, so the service is made with exactly this
    // case's token, user and password.
    settings.accessToken = c.token;
    settings.username = c.username;
    settings.password = c.password;
    auto service = nvr::OldHttpService::make(settings);
    auto session = open(*service, c.cameraRemoteId);
    // The recorder replies only with a close, so the session may end at once; waiting for the
    // request makes sure it was recorded first.
    ASSERT_TRUE(recorder.waitForRequests(1));
    // The text after '|' is the expected Authorization line; when that text is empty, no such line
    // may be sent.
    auto split = c.expectedPathAndAuth.find('|');
    EXPECT_EQ(recorder.connections()[0].request,
              expectedRequest(c.expectedPathAndAuth.substr(0, split), "127.0.0.1:" + std::to_string(recorder.port()),
                              c.expectedPathAndAuth.substr(split + 1)));
}

// A token is sent as Bearer even when empty and even when a user and password are also set. A user
// without a password sends no Authorization, and a negative camera id appears in the path as
// written.
INSTANTIATE_TEST_SUITE_P(Credentials, BinaryVideoRequest,
                         testing::Values(RequestCase{"Token", "tok", "admin", "secret", 5,
                                                     "/vtnvr/video/live/video/5?v=3|Authorization: Bearer tok\r\n"},
                                         RequestCase{"EmptyTokenIsStillBearer", "", std::nullopt, std::nullopt, 5,
                                                     "/vtnvr/video/live/video/5?v=3|Authorization: Bearer \r\n"},
                                         RequestCase{
                                             "Basic", std::nullopt, "admin", "secret", 5,
                                             "/vtnvr/video/live/video/5?v=3|Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
                                         RequestCase{"BasicWithEmptyPassword", std::nullopt, "admin", "", 5,
                                                     "/vtnvr/video/live/video/5?v=3|Authorization: Basic YWRtaW46\r\n"},
                                         RequestCase{"UserWithoutPasswordSendsNone", std::nullopt, "admin",
                                                     std::nullopt, 5, "/vtnvr/video/live/video/5?v=3|"},
                                         RequestCase{"NoCredentials", std::nullopt, std::nullopt, std::nullopt, -2,
                                                     "/vtnvr/video/live/video/-2?v=3|"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(BinaryVideoSession, LiveVideoOfAnotherRecordersCameraSendsNothing) {
    TestVideoRecorder recorder({});
    auto service = this->service(recorder.port());
    try {
        // Packing 2 names a camera of another recorder. The session is refused before any
        // connection is made.
        run(service->liveVideo2(nvr::GlobalID::pack(2, 5), std::make_shared<RecordingReceiver>(log)));
        FAIL() << "opened";
    } catch (const nvr::NVRError& error) {
        EXPECT_EQ(error.kind(), nvr::NVRError::Kind::operationNotAllowed);
    }
    EXPECT_EQ(recorder.connectionCount(), 0u);
}

TEST_F(BinaryVideoSession, AnEmptyHostFailsAtConnectWithoutReachingTheLocalMachine) {
    TestVideoRecorder recorder({VideoStep::status(200)});
    // The endpoint is built by hand with an empty host, which no service settings would produce.
    nvr::BinaryVideoEndpoint endpoint{.host = "",
                                      .port = recorder.port(),
                                      .requestPath = "/vtnvr/video/live/video/5?v=3",
                                      .authHeader = std::pair<std::string, std::string>{"Authorization", "Bearer t"},
                                      .timeouts = timeouts};
    try {
        run(nvr::openBinaryVideoSession(group.executor(), endpoint, std::make_shared<RecordingReceiver>(log),
                                        nvr::Logger::pellucam("BinaryVideoSessionTest")));
        FAIL() << "opened a session toward an empty host";
    } catch (const nvr::NVRError& error) {
        EXPECT_EQ(error.kind(), nvr::NVRError::Kind::connectionFailed);
    }
    // The log line shows the empty host between "failed " and ":", followed by the port and path.
    EXPECT_TRUE(logHas("TCP connect failed :" + std::to_string(recorder.port()) + "/vtnvr/video/live/video/5?v=3"));
    EXPECT_EQ(recorder.connectionCount(), 0u);
    // A connect failure releases the receiver without reporting an end to it.
    EXPECT_TRUE(log->waitForRelease());
    EXPECT_TRUE(log->ends.empty());
}

struct SniCase {
    const char* name;
    std::string address;
    std::string expectedServerName;
    std::string expectedHost; // without the port
};

class BinaryVideoSni : public BinaryVideoSession, public testing::WithParamInterface<SniCase> {};

TEST_P(BinaryVideoSni, NamesTheServerOnlyForAHostName) {
    const auto& c = GetParam();
    if (!TestCertificates::available())
        GTEST_SKIP() << "openssl is missing";
    // The IPv6 case needs a listener on ::1; the host-name and IPv4 cases both use 127.0.0.1.
    const std::string listen = c.address == "::1" ? "::1" : "127.0.0.1";
    if (!TestVideoRecorder::canListenOn(listen))
        GTEST_SKIP() << "no " << listen << " here";
    // The recorder presents selfSignedLocalhost and records the server name and request it
    // receives.
    TestVideoRecorder recorder({VideoStep::status(200), VideoStep::frame({.payload = {1, 2}}), VideoStep::close()},
                               TestCertificates::shared().selfSignedLocalhost, listen);
    // The session itself: a service keeps "localhost" as 127.0.0.1.
    nvr::BinaryVideoEndpoint endpoint{.host = c.address,
                                      .port = recorder.port(),
                                      .requestPath = "/vtnvr/video/live/video/5?v=3",
                                      .tls = platform::tls::TrustPolicy::forUnpinnedHost(c.address),
                                      .timeouts = timeouts};
    auto session = run(nvr::openBinaryVideoSession(group.executor(), endpoint, std::make_shared<RecordingReceiver>(log),
                                                   nvr::Logger::pellucam("test")));
    EXPECT_TRUE(onlyEnd() == std::nullopt);
    auto connections = recorder.connections();
    ASSERT_FALSE(connections.empty());
    // A host name is sent as the TLS server name; for IP literals the server name must be empty.
    EXPECT_EQ(connections.back().serverName, c.expectedServerName);
    // The Host header keeps the address as given, with IPv6 in brackets, followed by the port.
    EXPECT_NE(
        connections.back().request.find("\r\nHost: " + c.expectedHost + ":" + std::to_string(recorder.port()) + "\r\n"),
        std::string::npos)
        << connections.back().request;
    EXPECT_EQ(log->units.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Hosts, BinaryVideoSni,
                         testing::Values(SniCase{"HostName", "localhost", "localhost", "localhost"},
                                         SniCase{"IPv4", "127.0.0.1", "", "127.0.0.1"},
                                         SniCase{"IPv6", "::1", "", "[::1]"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(BinaryVideoSession, APinMismatchEndsTheSessionAsAPipelineError) {
    if (!TestCertificates::available())
        GTEST_SKIP() << "openssl is missing";
    const auto& certificates = TestCertificates::shared();
    // The recorder serves selfSignedLocalhost while the pin is selfSignedIp, so the handshake
    // refuses the server.
    TestVideoRecorder recorder({VideoStep::status(200)}, certificates.selfSignedLocalhost);
    auto settings = this->settings(recorder.port(), true);
    settings.pinnedCertificate = certificates.selfSignedIp.der;
    auto service = nvr::OldHttpService::make(settings);
    auto session = open(*service);
    auto end = onlyEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind(), nvr::NVRError::Kind::transientFailure);
    // The rfind at position 0 checks a prefix: the failure text must begin with "Pipeline error:
    // ".
    EXPECT_EQ(end->text().value_or("").rfind("Pipeline error: ", 0), 0u) << end->debugDescription();
    EXPECT_TRUE(log->units.empty());
    EXPECT_TRUE(recorder.connections()[0].request.empty()); // the token never left
}

struct StatusCase {
    const char* name;
    std::vector<VideoStep> script;
    std::optional<std::string> expectedEnd; // debugDescription; none for a normal end
    std::size_t expectedUnits;
    // Where the script leaves the recorder silent for good: the time-out that wait runs into is short. The
    // inactivity time-out restarts with every frame, so after the frames it bounds only the silence when the
    // script ends in one media frame: a pause between frames on a busy machine would run into it too.
    enum class Silent { never, beforeTheFirstFrame, afterTheFrames } silent = Silent::never;
};

class BinaryVideoStatus : public BinaryVideoSession, public testing::WithParamInterface<StatusCase> {};

TEST_P(BinaryVideoStatus, EndsTheSessionAsTheStatusAndFramesSay) {
    const auto& c = GetParam();
    // The timeouts are changed before `service` is built from the fixture, so the service is made
    // with the shortened values.
    if (c.silent == StatusCase::Silent::beforeTheFirstFrame)
        timeouts.firstFrame = shortTimeout;
    if (c.silent == StatusCase::Silent::afterTheFrames)
        timeouts.inactivity = shortTimeout;
    TestVideoRecorder recorder(c.script);
    auto service = this->service(recorder.port());
    auto session = open(*service);
    auto end = onlyEnd();
    if (c.expectedEnd) {
        ASSERT_TRUE(end);
        EXPECT_EQ(end->debugDescription(), *c.expectedEnd);
        EXPECT_TRUE(recorder.waitForClientClose(1)); // a failed session closes its connection
    } else {
        // The failure message dereferences `end` only when the check fails, which is exactly when
        // `end` holds an error.
        EXPECT_TRUE(end == std::nullopt) << end->debugDescription();
    }
    EXPECT_EQ(log->units.size(), c.expectedUnits);
}

// A non-200 first status ends the session. A short status is only warned about. Media before the
// status counts as media, and so does any status frame after the first. A leading HTTP head is
// skipped. An oversize frame gets the "Pipeline error: " prefix only before the status. A status
// alone does not stop the start timeout.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryVideoStatus,
    testing::Values(
        StatusCase{"Rejected", {VideoStep::status(404), VideoStep::frame(media)}, "serverError(status: 404)", 0},
        StatusCase{"ShortStatusIsOnlyAWarning",
                   {VideoStep::statusPayload({0xC8}), VideoStep::frame(media), VideoStep::close()},
                   std::nullopt,
                   1},
        StatusCase{"MediaBeforeStatus",
                   {VideoStep::frame(media), VideoStep::status(200), VideoStep::frame(media), VideoStep::close()},
                   std::nullopt,
                   2},
        StatusCase{"LaterStatusFrameIsMedia",
                   {VideoStep::status(200), VideoStep::status(404), VideoStep::close()},
                   std::nullopt,
                   1},
        StatusCase{"HttpHeadFirst",
                   {VideoStep::text("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n"), VideoStep::status(200),
                    VideoStep::frame(media), VideoStep::close()},
                   std::nullopt,
                   1},
        StatusCase{"TooLargeBeforeStatus",
                   {VideoStep::frame({.type = 1, .announcedLength = tooLarge})},
                   R"(transientFailure(reason: "Pipeline error: frame too large: 67108865 bytes"))",
                   0},
        StatusCase{"TooLargeAfterStatus",
                   {VideoStep::status(200), VideoStep::frame(media),
                    VideoStep::frame({.type = 1, .announcedLength = tooLarge})},
                   R"(transientFailure(reason: "frame too large: 67108865 bytes"))",
                   1},
        StatusCase{"SilentRecorderTimesOutTheStart",
                   {},
                   R"(transientFailure(reason: "stream inactivity timeout"))",
                   0,
                   StatusCase::Silent::beforeTheFirstFrame},
        StatusCase{"StatusAloneDoesNotStartTheStream",
                   {VideoStep::status(200)},
                   R"(transientFailure(reason: "stream inactivity timeout"))",
                   0,
                   StatusCase::Silent::beforeTheFirstFrame},
        StatusCase{"QuietStreamTimesOut",
                   {VideoStep::status(200), VideoStep::frame(media)},
                   R"(transientFailure(reason: "stream inactivity timeout"))",
                   1,
                   StatusCase::Silent::afterTheFrames}),
    [](const auto& info) { return info.param.name; });

TEST_F(BinaryVideoSession, StartTimeoutIsLoggedWithItsOwnWords) {
    timeouts.firstFrame = shortTimeout;
    TestVideoRecorder recorder({});
    auto service = this->service(recorder.port());
    auto session = open(*service);
    ASSERT_TRUE(onlyEnd());
    // A start timeout is logged with its own wording, even though the session's end text still
    // says "stream inactivity timeout".
    EXPECT_TRUE(logHas("stream start timeout — no frame for "));
}

TEST_F(BinaryVideoSession, ConnectTimeoutFailsAsAConnectionFailureWithoutCallingTheReceiver) {
    // The listener never accepts, so only the connect timeout can end the attempt.
    testing_support::StallingListener listener(testing_support::StallingListener::Mode::neverAccept);
    timeouts.connect = shortTimeout;
    auto service = this->service(listener.port());
    try {
        // A connect failure makes the open call itself throw instead of reporting an end to the
        // receiver.
        open(*service);
        FAIL() << "connected";
    } catch (const nvr::NVRError& error) {
        EXPECT_EQ(error.kind(), nvr::NVRError::Kind::connectionFailed);
        EXPECT_TRUE(logHas("TCP connect failed ")) << error.debugDescription();
    }
    EXPECT_TRUE(log->waitForRelease());
    EXPECT_TRUE(log->ends.empty());
}

TEST_F(BinaryVideoSession, AStalledTlsHandshakeIsCoveredByTheStartTimeout) {
    // The listener accepts but never answers, so the TLS handshake stalls and only the first-frame
    // timeout can end it.
    testing_support::StallingListener listener(testing_support::StallingListener::Mode::acceptAndStall);
    timeouts.firstFrame = shortTimeout;
    auto service = this->service(listener.port(), true);
    auto session = open(*service);
    auto end = onlyEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->text(), "stream inactivity timeout");
}

TEST_F(BinaryVideoSession, StoppingClosesTheConnectionAndEndsWithoutAnError) {
    TestVideoRecorder recorder({VideoStep::status(200), VideoStep::frame(media)});
    // The one-hour inactivity timeout makes sure the session ends only because of stop().
    timeouts.inactivity = 1h;
    auto service = this->service(recorder.port());
    auto session = open(*service);
    // Stopping after one unit has arrived tests stop on a session that is already streaming.
    ASSERT_TRUE(log->waitFor([](const ReceiverLog& l) { return l.units.size() == 1; }));
    session->stop();
    EXPECT_TRUE(recorder.waitForClientClose(1));
    EXPECT_TRUE(onlyEnd() == std::nullopt);
}

TEST(IsIPAddressLiteral, AcceptsWhatInetPtonReads) {
    EXPECT_TRUE(nvr::isIPAddressLiteral("10.0.0.2"));
    EXPECT_TRUE(nvr::isIPAddressLiteral("::1"));
    EXPECT_TRUE(nvr::isIPAddressLiteral("fe80::1"));
    // The bracketed form is not an address literal, and neither is a host name or an empty string.
    EXPECT_FALSE(nvr::isIPAddressLiteral("[::1]"));
    EXPECT_FALSE(nvr::isIPAddressLiteral("nvr.local"));
    EXPECT_FALSE(nvr::isIPAddressLiteral(""));
    // hostAndPort puts an IPv6 literal in brackets before the port, but leaves an IPv4 literal as
    // it is.
    EXPECT_EQ(nvr::hostAndPort("::1", 8443), "[::1]:8443");
    EXPECT_EQ(nvr::hostAndPort("10.0.0.2", 8443), "10.0.0.2:8443");
}

TEST(BinaryVideoRequestText, RefusesLineBreaksThatWouldAddHeaders) {
    // Without credentials the request has no Authorization line, only the request line, Host,
    // Accept and the empty line.
    EXPECT_EQ(nvr::binaryVideoRequest("/p", "h:1", std::nullopt),
              "GET /p HTTP/1.1\r\nHost: h:1\r\nAccept: application/octet-stream\r\n\r\n");
    // A CR LF inside a header value would start a new header, so the request builder throws
    // instead.
    EXPECT_THROW(
        nvr::binaryVideoRequest("/p", "h:1", std::pair<std::string, std::string>{"Authorization", "Bearer a\r\nX: y"}),
        std::invalid_argument);
    // A CR LF in the path is refused in the same way.
    EXPECT_THROW(nvr::binaryVideoRequest("/p HTTP/1.1\r\nX: y", "h:1", std::nullopt), std::invalid_argument);
}

} // namespace
