/*
 * Drives OldHttpService's system-configuration, crash-report, diagnostics, camera-status and
 * camera-type calls against the scripted FakeRecorder from ServiceFixture, then checks the decoded
 * results and the requests the recorder captured. Each test scripts replies by method and path
 * with recorder.on. A list of replies is used one per request, in order, and a later on for the
 * same route takes over from the earlier one. Service coroutines are run to completion with run,
 * or with errorOf when a failure is expected, and recorder.requests() exposes method, target and
 * JSON body. Some tests also check reachability after a call, and that brands and camera types
 * come from a cache without traffic once fetched.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/CrashReportSummary.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "ServiceFixture.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace http = platform::http;
using nvr::NVRError;
using nvr::OldHttpService;
using nvr::ReachabilityState;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using Kind = NVRError::Kind;

// Minimal camera-type document. typeJson puts the type name in place of %s, and the tests read
// that name back as DeviceTypeId.
const char* const kTypeJson = R"({"ver":"7","name":"%s","capabilities":[{"param":"Name","friendlyName":"Name",)"
                              R"("kind":"String","default":"Cam"}]})";

std::string typeJson(const std::string& name) {
    std::string text = kTypeJson;
    // Only the first %s is replaced, and the name goes in verbatim, so callers pass names that
    // need no JSON escaping.
    text.replace(text.find("%s"), 2, name);
    return text;
}

// Each test gets a fresh service with basic credentials, pointed at this fixture's recorder.
class OperationsTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

// ---- System configuration ----

TEST_F(OperationsTest, GetSystemReportsOnlineWithTheReturnedRole) {
    // The role string "1" decodes to viewer, and a successful getSystem also records the service
    // as online with that role.
    recorder.on("GET", "/vtnvr/system/system", FakeRecorder::json(200, R"({"role":"1","name":"Box"})"));
    auto system = run(service->getSystem());
    EXPECT_EQ(system.role, nvr::NVRUserRole::viewer);
    EXPECT_EQ(run(service->reachability()), ReachabilityState::online(nvr::NVRUserRole::viewer));
}

TEST_F(OperationsTest, ConfigurationChangesSendEveryMemberAndRefuseWithTheirOwnSentence) {
    // The first reply serves the update below; the second, a refusal, is used by the failure cases
    // at the end.
    recorder.on("PUT", "/vtnvr/system/cloudflare",
                {FakeRecorder::operationStatus("true"), FakeRecorder::operationStatus("false", "bad worker")});
    // Two successful sets come first, then a refusal for the failure case.
    recorder.on("PUT", "/vtnvr/system/storageDaemon",
                {FakeRecorder::operationStatus("true"), FakeRecorder::operationStatus("true"),
                 FakeRecorder::operationStatus("false", "unreachable")});
    // The first reply answers the clear below. The second carries status "0", which must count as
    // a refusal just as "false" does.
    recorder.on("DELETE", "/vtnvr/system/storageDaemon",
                {FakeRecorder::operationStatus("true"), FakeRecorder::operationStatus("0", "busy")});

    run(service->updateCloudflareConfig("https://w.example/x", "tok"));
    // An IPv6 host, an explicit port and percent-escaped path and query must reach the "url"
    // member unchanged.
    auto url = http::Url::parse("https://[fe80::1]:9443/base/a%20b?q=1");
    run(service->setRemoteStorageConfig(url, "bearer", std::vector<std::uint8_t>{1, 2, 3, 4}, "U-1"));
    // A missing uuid is sent as "" and an empty certificate as an empty string, so every member is
    // always present.
    run(service->setRemoteStorageConfig(http::Url::parse("http://store.local/"), "t", std::vector<std::uint8_t>{},
                                        std::nullopt));
    // A null URL turns the call into a DELETE with body "{}". The token, certificate and uuid are
    // not sent.
    run(service->setRemoteStorageConfig(std::nullopt, "ignored", std::vector<std::uint8_t>{9}, "ignored"));

    auto requests = recorder.requests();
    // One Cloudflare PUT, two storage PUTs and one DELETE.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(*requests[0].json, boost::json::parse(R"({"workerUrl":"https://w.example/x","authToken":"tok"})"));
    EXPECT_EQ(*requests[1].json, boost::json::parse(R"({"url":"https://[fe80::1]:9443/base/a%20b?q=1",)"
                                                    R"("bearerToken":"bearer","tlsCertDer":"AQIDBA==","uuid":"U-1"})"));
    EXPECT_EQ(*requests[2].json,
              boost::json::parse(R"({"url":"http://store.local/","bearerToken":"t","tlsCertDer":"","uuid":""})"));
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(requests[3].body, "{}");

    struct Case {
        std::function<asio::awaitable<void>()> operation;
        std::string text;
    };
    // The expected text is each operation's own sentence, not the server's message ("bad worker",
    // "unreachable", "busy").
    const std::vector<Case> cases = {
        {[this] { return service->updateCloudflareConfig("w", "a"); }, "Could not update Cloudflare config"},
        {[this] { return service->setRemoteStorageConfig(http::Url::parse("https://a/"), "t", {}, {}); },
         "Could not set remote storage config"},
        {[this] { return service->setRemoteStorageConfig(std::nullopt, "", {}, {}); },
         "Could not clear remote storage config"},
    };
    // The cases run in order and use up the remaining scripted replies for their routes.
    for (const auto& c : cases) {
        auto error = errorOf(c.operation());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::operationNotAllowed);
        EXPECT_EQ(error->text(), c.text);
    }
}

TEST_F(OperationsTest, SecretsAreNotSentOverPlainHttpToAnotherComputer) {
    // Without credentials: a service holding any cannot even be made toward another computer over plain HTTP.
    auto settings = service_testing::settingsFor(CredentialMode::none, recorder.port());
    // A name other than the loopback address makes this a plain-HTTP service aimed at another
    // computer.
    settings.address = "nvr.test";
    // The override still routes that name to the local recorder, so any request that did go out
    // would be counted.
    settings.configureClient = [](http::ClientConfiguration& configuration) {
        configuration.addressOverrides.emplace_back("nvr.test", "127.0.0.1");
    };
    auto remote = makeService(settings);
    recorder.on("DELETE", "/vtnvr/system/storageDaemon", FakeRecorder::operationStatus("true"));
    // Both calls would carry a secret, so they are refused before sending; the zero request count
    // below proves it.
    EXPECT_EQ(errorOf(remote->updateCloudflareConfig("w", "secret"))->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(errorOf(remote->setRemoteStorageConfig(http::Url::parse("https://a/"), "secret", {}, {}))->kind(),
              Kind::operationNotAllowed);
    EXPECT_EQ(recorder.requestCount(), 0u);
    // Clearing carries no secret.
    run(remote->setRemoteStorageConfig(std::nullopt, "", {}, {}));
    // Clearing sends no secret, so it is allowed through and reaches the recorder.
    EXPECT_EQ(recorder.requestCount(), 1u);
}

TEST_F(OperationsTest, CrashReportsAndDiagnostics) {
    // The first reply lacks totalFound, which decodes as 0. The second lacks crashes, which is
    // required, so decoding fails.
    recorder.on("GET", "/vtnvr/system/crashes",
                {FakeRecorder::json(200, R"({"crashes":[]})"), FakeRecorder::json(200, R"({"totalFound":3})")});
    auto list = run(service->fetchCrashReports());
    EXPECT_TRUE(list.crashes.empty());
    EXPECT_EQ(list.totalFound, 0);
    EXPECT_EQ(errorOf(service->fetchCrashReports())->kind(), Kind::decodingError);

    // Diagnostics are taken as raw text, JSON or not. A 500 reply yields operationNotAllowed with
    // the server's own message as text.
    recorder.on("GET", "/vtnvr/system/error",
                {FakeRecorder::json(200, "plain text"), FakeRecorder::json(200, ""),
                 FakeRecorder::json(500, R"({"message":"no log"})")});
    EXPECT_EQ(run(service->fetchSystemDiagnostics()), "plain text");
    EXPECT_EQ(run(service->fetchSystemDiagnostics()), "");
    auto error = errorOf(service->fetchSystemDiagnostics());
    EXPECT_EQ(error->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(error->text(), "no log");
}

// ---- Camera statuses ----

TEST_F(OperationsTest, StatusKeysAreThirtyTwoBitIdsAndTheLastOfCollidingKeysWins) {
    // "12", "07", "+7", "7" and "-1" parse as 32-bit ids. "x", "", "1.5", "4294967296" (beyond 32
    // bits) and " 5" (leading blank) are dropped silently, which leaves three entries. "07", "+7"
    // and "7" all collide on 7, and in document order "7" comes last, so its codec "c" wins.
    recorder.on("GET", "/vtnvr/status/camera/",
                FakeRecorder::json(200, R"({"12":{"codec":"h264"},"07":{"codec":"a"},"x":{},"":{},"1.5":{},)"
                                        R"("4294967296":{},"+7":{"codec":"b"},"-1":{"codec":"m"},"7":{"codec":"c"},)"
                                        R"(" 5":{}})"));
    auto statuses = run(service->listCameraStatuses());
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses.at(pack(1, 12)).codec, "h264");
    EXPECT_EQ(statuses.at(pack(1, 7)).codec, "c");
    EXPECT_EQ(statuses.at(pack(1, -1)).codec, "m");
    // -1 keeps all of its bits in the low 32 bits of the packed id.
    EXPECT_EQ(static_cast<std::uint32_t>(pack(1, -1)), 0xFFFFFFFFu);

    // Reversed order: the other colliding entry wins.
    recorder.on("GET", "/vtnvr/status/camera/",
                FakeRecorder::json(200, R"({"7":{"codec":"c"},"+7":{"codec":"b"},"07":{"codec":"a"}})"));
    // Now "07" is last among the colliding keys, so "a" wins.
    EXPECT_EQ(run(service->listCameraStatuses()).at(pack(1, 7)).codec, "a");

    // A non-object body, a non-JSON body, or a codec of the wrong type fails the whole listing. A
    // bad value fails it even under a key that would have been dropped.
    for (const char* body : {"[]", "nope", R"({"1":{"codec":5}})", R"({"x":{"codec":5}})"}) {
        recorder.on("GET", "/vtnvr/status/camera/", FakeRecorder::json(200, body));
        EXPECT_EQ(errorOf(service->listCameraStatuses())->kind(), Kind::decodingError) << body;
    }
}

TEST_F(OperationsTest, OneCameraStatusByItsRecorderNumber) {
    // The path carries the recorder-local number, here -1, not the packed id.
    recorder.on("GET", "/vtnvr/status/camera/-1", FakeRecorder::json(200, R"({"codec":"h265"})"));
    EXPECT_EQ(run(service->getCameraStatus(pack(1, -1))).codec, "h265");
    // Another NVR's camera never reaches this one.
    EXPECT_EQ(errorOf(service->getCameraStatus(pack(2, -1)))->kind(), Kind::operationNotAllowed);
    // The request for the other NVR's camera was refused before sending.
    EXPECT_EQ(recorder.requestCount(), 1u);
}

// ---- Camera-type catalogue ----

TEST_F(OperationsTest, BrandsAreCachedAndAnsweredWhileOffline) {
    // The 503 reply is not cached, so the second call fetches again and caches the brands.
    recorder.on("GET", "/vtnvr/cameratypes/types",
                {FakeRecorder::json(503, ""),
                 FakeRecorder::json(200, R"({"ver":"7","brands":[{"name":"Acme","models":[{"name":"X1",)"
                                         R"("modes":[{"name":"RTSP","id":"acme.rtsp"}]}]}]})")});
    EXPECT_EQ(errorOf(service->cameraBrands())->kind(), Kind::serverError);
    auto brands = run(service->cameraBrands());
    EXPECT_EQ(brands.count("Acme"), 1u);
    // The brand listing asks with the v=2 query.
    EXPECT_EQ(recorder.requests().at(1).rawTarget, "/vtnvr/cameratypes/types?v=2");

    // While offline, brands come from the cache: no third request, and the reachability state is
    // left as it was.
    run(service->markOffline());
    const auto offline = run(service->reachability());
    EXPECT_EQ(run(service->cameraBrands()).count("Acme"), 1u);
    EXPECT_EQ(recorder.requestCount(), 2u);
    EXPECT_EQ(run(service->reachability()), offline);
}

// The short id returns a document with no name or capabilities. It does not decode, so the service
// retries under the full id, whose blank is percent-encoded in the target.
TEST_F(OperationsTest, TheShortOnvifIdIsRetriedUnderItsFullIdOnlyWhenItDoesNotDecode) {
    const std::string full = "/vtnvr/cameratypes/types/generic. ONVIF.IpCamera";
    recorder.on("GET", "/vtnvr/cameratypes/types/ONVIF.IpCamera", FakeRecorder::json(200, R"({"ver":"7"})"));
    recorder.on("GET", full, FakeRecorder::json(200, typeJson("generic. ONVIF.IpCamera")));
    auto type = run(service->cameraType("ONVIF.IpCamera"));
    ASSERT_TRUE(type);
    EXPECT_EQ(type->DeviceTypeId, "generic. ONVIF.IpCamera");
    ASSERT_EQ(recorder.requestCount(), 2u);
    EXPECT_EQ(recorder.requests().at(1).rawTarget, "/vtnvr/cameratypes/types/generic.%20ONVIF.IpCamera");

    // Cached under the name asked for, answered while offline and after the catalogue changed.
    recorder.on("GET", full, FakeRecorder::json(200, typeJson("changed")));
    run(service->markOffline());
    EXPECT_EQ(run(service->cameraType("ONVIF.IpCamera"))->DeviceTypeId, "generic. ONVIF.IpCamera");
    EXPECT_EQ(recorder.requestCount(), 2u);
}

// Three cases. A 404 is not retried. A lower-case name does not qualify for the retry. When the
// retry runs and also fails, the retry's serverError is reported and two requests were made.
TEST_F(OperationsTest, NoRetryForOtherFailuresOrNamesAndTheSecondErrorWins) {
    struct Case {
        std::string name;
        testing_support::ScriptedReply first;
        testing_support::ScriptedReply second;
        std::size_t requests;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"ONVIF.IpCamera", FakeRecorder::json(404, ""), FakeRecorder::json(200, typeJson("g")), 1, Kind::serverError},
        {"onvif.ipcamera", FakeRecorder::json(200, "{}"), FakeRecorder::json(200, typeJson("g")), 1,
         Kind::decodingError},
        {"ONVIF.IpCamera", FakeRecorder::json(200, "{}"), FakeRecorder::json(500, ""), 2, Kind::serverError},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, so no cached type or request count carries over.
        ServiceFixture fixture;
        auto fresh = fixture.makeService(CredentialMode::basic);
        fixture.recorder.on("GET", "/vtnvr/cameratypes/types/" + c.name, c.first);
        fixture.recorder.on("GET", "/vtnvr/cameratypes/types/generic. ONVIF.IpCamera", c.second);
        auto error = fixture.errorOf(fresh->cameraType(c.name));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_EQ(fixture.recorder.requestCount(), c.requests) << c.name;
    }
}

// Capabilities are not cached: two calls make two requests to the recorder-local number 7.
TEST_F(OperationsTest, CapabilitiesAreFetchedEveryTimeByTheRecorderNumber) {
    recorder.on("GET", "/vtnvr/cameratypes/cameras/7", FakeRecorder::json(200, typeJson("Acme.X2")));
    run(service->cameraCapabilities(pack(1, 7)));
    EXPECT_EQ(run(service->cameraCapabilities(pack(1, 7))).DeviceTypeId, "Acme.X2");
    EXPECT_EQ(recorder.requestCount(), 2u);
}

} // namespace
