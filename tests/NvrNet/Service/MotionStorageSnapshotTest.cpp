// Motion regions, storage statistics, the live snapshot and network discovery against the FakeRecorder.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/DiscoveredNetworkDevices.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/MotionROIConfiguration.hpp"
#include "NvrAPI/StorageLocation.hpp"
#include "NvrAPI/StorageUsage.hpp"
#include "ServiceFixture.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvr::MotionPolygon;
using nvr::MotionROIConfiguration;
using nvr::NormalizedPoint;
using nvr::NVRError;
using nvr::OldHttpService;
using nvr::ReachabilityState;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

// Requests for pack(1, 9) are routed to this path.
const char* const kMotionPath = "/vtnvr/analytics/motion/9";

// Always engages polygons, even for an empty input, so regions({}) differs from a default
// configuration, whose polygons stay unset.
MotionROIConfiguration regions(std::vector<std::vector<NormalizedPoint>> polygons) {
    MotionROIConfiguration configuration;
    configuration.polygons.emplace();
    for (auto& points : polygons) {
        configuration.polygons->emplace_back(std::move(points));
    }
    return configuration;
}

class MotionRegionsTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

// A two-point polygon is dropped, and no polygons or an empty list are sent as "{}". In the
// clamped case 1.5 becomes 1 and -0.2 becomes 0, while in-range points pass unchanged.
TEST_F(MotionRegionsTest, WritesAreNormalisedAndAConfigurationWithNothingUsableIsSentAsAnEmptyObject) {
    recorder.on("PUT", kMotionPath, FakeRecorder::operationStatus("true"));
    struct Case {
        const char* name;
        MotionROIConfiguration configuration;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"two points", regions({{{0.1, 0.1}, {0.2, 0.2}}}), "{}"},
        {"no polygons", MotionROIConfiguration{}, "{}"},
        {"empty list", regions({}), "{}"},
        {"clamped", regions({{{1.5, -0.2}, {0.25, 0.5}, {0.75, 1}}}),
         R"({"polygons":[{"points":[{"x":1,"y":0},{"x":0.25,"y":0.5},{"x":0.75,"y":1}]}]})"},
    };
    for (const auto& c : cases) {
        run(service->updateMotionROIConfiguration(pack(1, 9), c.configuration));
        auto request = recorder.requests().back();
        // Compared as parsed JSON so that key order and number spelling do not matter.
        EXPECT_EQ(boost::json::parse(request.body), boost::json::parse(c.sent)) << c.name;
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    // A success of "false" with a message makes the update fail, and the error's text is that
    // message.
    recorder.on("PUT", kMotionPath, FakeRecorder::operationStatus("false", "busy"));
    EXPECT_EQ(errorOf(service->updateMotionROIConfiguration(pack(1, 9), {}))->text(), "busy");
}

TEST_F(MotionRegionsTest, ReadsAreNormalisedAnd404Fails) {
    // The two-point polygon is dropped. The second polygon is clamped: (-1, 0.5) becomes (0, 0.5)
    // and (0.5, 2) becomes (0.5, 1).
    recorder.on("GET", kMotionPath,
                FakeRecorder::json(200, R"({"polygons":[{"points":[{"x":0,"y":0},{"x":1,"y":1}]},)"
                                        R"({"points":[{"x":-1,"y":0.5},{"x":0.5,"y":2},{"x":0.5,"y":0.5}]}]})"));
    EXPECT_EQ(run(service->getMotionROIConfiguration(pack(1, 9))), regions({{{0, 0.5}, {0.5, 1}, {0.5, 0.5}}}));

    recorder.on("GET", kMotionPath, FakeRecorder::json(200, R"({"polygons":[{"points":[{"x":0,"y":0}]}]})"));
    // When no polygon survives, polygons is left unset rather than set to an empty list.
    EXPECT_FALSE(run(service->getMotionROIConfiguration(pack(1, 9))).polygons);

    recorder.on("GET", kMotionPath, ScriptedReply::text(404, ""));
    auto error = errorOf(service->getMotionROIConfiguration(pack(1, 9)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::serverError);
    EXPECT_EQ(error->status(), 404);
}

TEST_F(MotionRegionsTest, DeleteSendsAnEmptyObject) {
    recorder.on("DELETE", kMotionPath, FakeRecorder::operationStatus("true"));
    run(service->deleteMotionROIConfiguration(pack(1, 9)));
    // The DELETE still carries a JSON body, an empty object.
    EXPECT_EQ(recorder.requests().at(0).body, "{}");
}

// ---- Storage ----

class StorageTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

// Every field is a string; only id and start vary, so a bad start can be used to make one record
// fail to convert.
std::string usageJson(const std::string& id, const std::string& start) {
    return R"({"id":")" + id + R"(","start":")" + start +
           R"(","oldest":"2024-01-01T00:00:00.000Z","images":"10","duration":"60","bytes":"100","total":"200",)"
           R"("bitrate":"1.5","framerate":"15"})";
}

// Record 4's start of "yesterday" does not convert, so only 3 and 5 remain; "200" in total becomes
// totalBytes.
TEST_F(StorageTest, UsageAsksFromTheDefaultStartAndLeavesOutRecordsThatDoNotConvert) {
    recorder.on("GET", "/vtnvr/space/used/all",
                FakeRecorder::json(200, "[" + usageJson("3", "2024-01-02T00:00:00.000Z") + "," +
                                            usageJson("4", "yesterday") + "," +
                                            usageJson("5", "2024-01-03T00:00:00.000Z") + "]"));
    auto usages = run(service->storageUsage());
    ASSERT_EQ(usages.size(), 2u);
    EXPECT_EQ(usages[0].cameraId, 3);
    EXPECT_EQ(usages[1].cameraId, 5);
    EXPECT_EQ(usages[1].totalBytes, 200);
    // With no argument a default start is sent in the query.
    EXPECT_EQ(recorder.requests().back().rawTarget, "/vtnvr/space/used/all?start=2013-02-13T18:42:51Z");

    // The caller's start is encoded, so "&x=1" stays inside the start value instead of becoming a
    // second parameter.
    run(service->storageUsage("2020-01-01T00:00:00Z&x=1"));
    EXPECT_EQ(recorder.requests().back().queryValue("start"), "2020-01-01T00:00:00Z&x=1");
}

TEST_F(StorageTest, LocationsLeaveOutRecordsThatDoNotConvert) {
    // Record B is dropped for its capacity "lots". Record C has no Id but is kept, and its
    // capacity "1e3" converts.
    recorder.on("GET", "/vtnvr/storage",
                FakeRecorder::json(200, R"([{"Id":"1","Name":"A","Address":"/a","Capacity":"100","Available":"50"},)"
                                        R"({"Id":"2","Name":"B","Address":"/b","Capacity":"lots","Available":"1"},)"
                                        R"({"Name":"C","Address":"/c","Capacity":"1e3","Available":"0"}])"));
    auto locations = run(service->listStorageLocations());
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].name, "A");
    EXPECT_EQ(locations[0].capacityBytes, 100);
    EXPECT_EQ(locations[1].name, "C");
}

TEST_F(StorageTest, UpdatingALocationFailsWithoutTrafficOrBookkeeping) {
    // Answering the system route with 500 makes each ping fail.
    recorder.on("GET", "/vtnvr/system/system", ScriptedReply::text(500, ""));
    EXPECT_FALSE(run(service->ping()));
    EXPECT_FALSE(run(service->ping()));
    // The update fails at once with transientFailure and sends no request.
    auto error = errorOf(service->updateStorageLocation(1, true));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transientFailure);
    EXPECT_EQ(error->userMessage(), "Temporary failure: Not Implemented");
    EXPECT_EQ(run(service->reachability()), ReachabilityState::unknown()); // not reset, not counted
    EXPECT_FALSE(run(service->ping()));
    // The third failing ping is the one that turns reachability offline.
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::offline);
    // And the same while offline: no notConnected, nothing sent.
    const auto before = recorder.requestCount();
    EXPECT_EQ(errorOf(service->updateStorageLocation(2, false))->kind(), Kind::transientFailure);
    EXPECT_EQ(recorder.requestCount(), before);
}

// ---- Live snapshot ----

class LiveImageTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
    // Snapshot route for pack(1, 3).
    const char* path = "/vtnvr/video/live/image/3";

    // Builds a reply with the given body and headers and the other fields left at their
    // ScriptedReply defaults.
    static ScriptedReply picture(std::string body, std::vector<std::pair<std::string, std::string>> headers) {
        ScriptedReply reply;
        reply.body = std::move(body);
        reply.headers = std::move(headers);
        return reply;
    }
};

TEST_F(LiveImageTest, TheMediaTypeIsTheFirstContentTypeInAnyLetterCaseElseJpeg) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string contentType;
    };
    // With no header the type falls back to image/jpeg. With two, the first wins whatever its
    // letter case, and parameters such as "; q=1" are kept verbatim.
    const std::vector<Case> cases = {
        {{}, "image/jpeg"},
        {{{"Content-Type", "image/png"}}, "image/png"},
        {{{"CONTENT-TYPE", "image/gif"}, {"content-type", "image/png"}}, "image/gif"},
        {{{"content-type", "image/webp; q=1"}}, "image/webp; q=1"},
    };
    for (const auto& c : cases) {
        recorder.on("GET", path, picture("\xFF\xD8pixels", c.headers));
        auto image = run(service->liveImage(pack(1, 3)));
        EXPECT_EQ(image.contentType, c.contentType);
        // The binary body is passed through byte for byte.
        EXPECT_EQ(std::string(image.data.begin(), image.data.end()), "\xFF\xD8pixels");
    }
}

TEST_F(LiveImageTest, OnlyStatus200Passes) {
    // 204 and 206 are successes in HTTP but are still refused; only 200 passes.
    for (int status : {204, 206, 404, 500}) {
        auto reply = picture("x", {});
        reply.status = status;
        // A 204 is sent with no body and no framing so that the reply stays well formed.
        if (status == 204) {
            reply.body.clear();
            reply.framing = ScriptedReply::Framing::none;
        }
        recorder.on("GET", path, reply);
        auto error = errorOf(makeService(CredentialMode::token)->liveImage(pack(1, 3)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), status);
    }
}

TEST_F(LiveImageTest, TheBodyIsCappedAtFiveMebibytesAnnouncedOrReceived) {
    // Exactly the cap, which must still pass.
    const std::string exact(OldHttpService::liveImageMaxBytes, 'p');
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool passes;
    };
    auto declaredOver = picture("short", {});
    // Announces one byte over the cap, while the actual body is short.
    declaredOver.declaredLength = OldHttpService::liveImageMaxBytes + 1;
    declaredOver.stallAfterBytes = 200; // nothing after the head: only the announcement can decide
    const std::vector<Case> cases = {
        {"exact", picture(exact, {}), true},
        {"declared over", declaredOver, false},
        {"chunked exact", ScriptedReply::chunked(exact, {1'000'000, 3'000'000}), true},
        {"chunked over", ScriptedReply::chunked(exact + "p", {1'000'000, 3'000'000}), false},
    };
    for (const auto& c : cases) {
        recorder.on("GET", path, c.reply);
        if (c.passes) {
            EXPECT_EQ(run(service->liveImage(pack(1, 3))).data.size(), exact.size()) << c.name;
        } else {
            auto error = errorOf(service->liveImage(pack(1, 3)));
            ASSERT_TRUE(error) << c.name;
            // An oversized body fails as networkError, not serverError.
            EXPECT_EQ(error->kind(), Kind::networkError) << c.name;
        }
    }
}

TEST_F(LiveImageTest, SendsAuthorizationAloneByTheJsonClientsRule) {
    struct Case {
        CredentialMode mode;
        std::optional<std::string> token;
        std::optional<std::string> username;
        std::optional<std::string> authorization;
    };
    // An empty token still sends "Bearer" with a blank after it, and an empty username sends no
    // Authorization at all.
    const std::vector<Case> cases = {
        {CredentialMode::basic, std::nullopt, "admin", "Basic YWRtaW46c2VjcmV0"},
        {CredentialMode::token, "", std::nullopt, "Bearer"}, // the blank is seen in the raw head below
        {CredentialMode::token, "tok", std::nullopt, "Bearer tok"},
        {CredentialMode::basic, std::nullopt, "", std::nullopt},
    };
    recorder.on("GET", path, picture("x", {}));
    for (const auto& c : cases) {
        auto settings = service_testing::settingsFor(c.mode, recorder.port());
        if (c.token) {
            settings.accessToken = c.token;
        }
        if (c.username) {
            settings.username = c.username;
        }
        auto configured = makeService(settings);
        run(configured->liveImage(pack(1, 3)));
        auto request = recorder.requests().back();
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        // The recorded header value loses the trailing blank, so the raw request head is checked
        // instead.
        if (c.token && c.token->empty()) {
            EXPECT_NE(recorder.server().requests().back().rawHead.find("\r\nAuthorization: Bearer \r\n"),
                      std::string::npos);
        }
        // Host and Authorization are the only headers allowed; anything else, such as Accept or
        // Content-Type, fails the test.
        std::vector<std::string> others;
        for (const auto& name : request.headerNames()) {
            if (name != "Host" && name != "Authorization") {
                others.push_back(name);
            }
        }
        EXPECT_TRUE(others.empty()) << others.front();
        EXPECT_TRUE(request.body.empty());
    }
}

// ---- Network discovery ----

TEST_F(StorageTest, DiscoveryConvertsBothListsAndMissingListsAreEmpty) {
    // With both lists absent from the reply, both results are empty.
    recorder.on("GET", "/vtnvr/autodetect/cameras", FakeRecorder::json(200, "{}"));
    auto none = run(service->discoverNetworkCameras());
    EXPECT_TRUE(none.knownCameras.empty());
    EXPECT_TRUE(none.unknownDevices.empty());

    // The known camera takes its name from values.Name and its id from the first entry in Address.
    // Both unknown entries are kept, even the one with no addresses and the one with no Address
    // field.
    recorder.on("GET", "/vtnvr/autodetect/cameras",
                FakeRecorder::json(200, R"({"cameras":[{"DeviceType":"Acme.X","values":{"Name":"Door"},)"
                                        R"("Address":[{"Address":"10.0.0.7","Protocol":"http","Port":"80"}]}],)"
                                        R"("unknown":[{"Address":[]},{"values":{"Name":"?"}}]})"));
    auto found = run(service->discoverNetworkCameras());
    ASSERT_EQ(found.knownCameras.size(), 1u);
    EXPECT_EQ(found.knownCameras[0].name, "Door");
    EXPECT_EQ(found.knownCameras[0].id, "10.0.0.7");
    EXPECT_EQ(found.unknownDevices.size(), 2u);
}

} // namespace
