// Upload devices, log and queue, and PTZ control, against the FakeRecorder.

#include "NvrNet/Service/OldHttpService.hpp"

#include "CameraRecords.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/PTZCommand.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "ServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvr::Camera;
using nvr::NVRError;
using nvr::OldHttpService;
using nvr::PTZCommand;
using nvr::ReachabilityState;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

using service_testing::acmeTypeReply;
// Route of the camera type the upload cameras name. The tests script it so the service can
// complete a camera from its type.
const char* const kTypePath = service_testing::kAcmeTypePath;

// Builds the shared upload camera named "Yard" with the given id. Tests pass a packed id for
// updates and 0 for additions.
Camera uploadCamera(std::int64_t id) {
    return service_testing::acmeCamera(id, "Yard");
}

class UploadTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

TEST_F(UploadTest, RoutesLieBelowUploadAtTheServerRoot) {
    // Upload routes sit at the server root under /upload, not under /vtnvr.
    EXPECT_EQ(service->makeUploadURL("device"),
              "http://127.0.0.1:" + std::to_string(recorder.port()) + "/upload/device");
    recorder.on("GET", kTypePath, acmeTypeReply());
    recorder.on("PUT", "/upload/device/17", FakeRecorder::operationStatus("true"));
    recorder.on("GET", "/upload/log",
                FakeRecorder::json(200, R"({"entries":[],"summary":{"totalAttempts":3,"successCount":2,)"
                                        R"("failedCount":1,"inProgressCount":0,"totalBytesUploaded":9}})"));
    recorder.on("GET", "/upload/queue",
                FakeRecorder::json(200, R"({"connectionState":0,"queueDepth":4,"currentUploadBytes":0,)"
                                        R"("authError":false,"diskFullError":true})"));

    // The PUT goes to the recorder-local number 17, and the body's "Id" member carries it as a
    // string.
    auto updated = run(service->updateUploadCamera(uploadCamera(pack(1, 17))));
    EXPECT_EQ(updated.rtspPort, 554); // the completed camera, without a read-back
    EXPECT_EQ(updated.id, pack(1, 17));
    EXPECT_EQ(recorder.requests().back().json->as_object().at("Id"), "17");

    // The limit reaches the query verbatim, including 0 and -1.
    for (std::int64_t limit : {50, 0, -1}) {
        EXPECT_EQ(run(service->fetchSSUploadLog(limit)).summary.totalAttempts, 3);
        EXPECT_EQ(recorder.requests().back().rawTarget, "/upload/log?limit=" + std::to_string(limit));
    }
    EXPECT_EQ(run(service->fetchSSUploadQueue()).queueDepth, 4);
    EXPECT_EQ(recorder.requests().back().rawTarget, "/upload/queue");
    // An empty unrouted list shows that every request matched a scripted route.
    EXPECT_TRUE(recorder.unrouted().empty());
}

TEST_F(UploadTest, AddAnswersWithTheCompletedCameraAndTheCreatedIdInOneRequestWhenTheTypeIsCached) {
    recorder.on("GET", kTypePath, acmeTypeReply());
    // Fetching the type first means each add below needs only its POST.
    run(service->cameraType("Acme.X"));
    for (std::string id : {"42", "+42"}) {
        // The third argument is the created id in the reply. "+42" must parse to 42, just as "42"
        // does.
        recorder.on("POST", "/upload/device", FakeRecorder::operationStatus("true", std::nullopt, id));
        const auto before = recorder.requestCount();
        auto added = run(service->addUploadCamera(uploadCamera(0)));
        EXPECT_EQ(added.id, pack(1, 42));
        EXPECT_EQ(added.name, "Yard");
        EXPECT_EQ(added.rtspPort, 554);
        ASSERT_EQ(recorder.requestCount(), before + 1);
        auto post = recorder.requests().back();
        EXPECT_EQ(post.path, "/upload/device");
        // A new camera is posted with "Id" "0", and its password is included.
        EXPECT_EQ(post.json->as_object().at("Id"), "0");
        EXPECT_EQ(post.json->as_object().at("Password"), "pw");
    }
}

// A missing id, 2147483648 (just above the 32-bit signed range) and -2147483649 (just below it)
// all fail as a server error with status 500, even though the reply reports success.
TEST_F(UploadTest, AddWithoutAUsableOr32BitIdFailsWith500) {
    recorder.on("GET", kTypePath, acmeTypeReply());
    for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>("2147483648"),
                                          std::optional<std::string>("-2147483649")}) {
        recorder.on("POST", "/upload/device", FakeRecorder::operationStatus("true", std::nullopt, id));
        auto error = errorOf(service->addUploadCamera(uploadCamera(0)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), 500);
    }
    recorder.on("POST", "/upload/device", FakeRecorder::operationStatus("false", "full"));
    // A refusal's own text ("full") is what the error reports.
    EXPECT_EQ(errorOf(makeService(CredentialMode::basic)->addUploadCamera(uploadCamera(0)))->text(), "full");
}

// ---- PTZ ----

class PTZTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
    // The recorder-local number 3 appears in every query as camera=3.
    const std::int64_t camera = pack(1, 3);

    void answerEverything(int status) {
        for (const char* route : {"/vtnvr/ptz", "/vtnvr/presets"}) {
            // The body looks like JSON but is sent as plain text; the PTZ calls must ignore it.
            recorder.on("POST", route, ScriptedReply::text(status, "{\"ignored\":true}"));
        }
    }
};

TEST_F(PTZTest, EveryContinuousCommandSendsItsCaseName) {
    answerEverything(200);
    for (auto command : nvr::allPTZCommands) {
        run(service->executePTZCommand(camera, command));
        auto request = recorder.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.rawTarget, "/vtnvr/ptz?camera=3&cmd=" + std::string(rawValue(command)));
    }
    // Exactly one request per command.
    EXPECT_EQ(recorder.requestCount(), nvr::allPTZCommands.size());
}

TEST_F(PTZTest, CommandsBuildTheirQueriesSortedWithDoublesInShortestForm) {
    answerEverything(204);
    recorder.on("DELETE", "/vtnvr/presets/7", ScriptedReply::text(200, ""));
    struct Case {
        std::function<asio::awaitable<void>()> call;
        std::string method;
        std::string target;
    };
    // Query keys are in alphabetical order (camera, cmd, pan, tilt, zoom; camera before goto or
    // name). Doubles use the shortest form with a forced ".0": -1 gives "-1.0", 2 gives "2.0",
    // 0.00001 gives "1e-05".
    const std::vector<Case> cases = {
        {[&] { return service->performPTZAbsolute(camera, 0.5, -1, 2); }, "POST",
         "/vtnvr/ptz?camera=3&cmd=absolute&pan=0.5&tilt=-1.0&zoom=2.0"},
        {[&] { return service->performPTZRelative(camera, -0.25, 0, 0.1); }, "POST",
         "/vtnvr/ptz?camera=3&cmd=relative&pan=-0.25&tilt=0.0&zoom=0.1"},
        {[&] {
             // Non-finite values are sent as "inf" and "nan" rather than refused.
             return service->performPTZRelative(camera, 0.00001, std::numeric_limits<double>::infinity(),
                                                std::numeric_limits<double>::quiet_NaN());
         },
         "POST", "/vtnvr/ptz?camera=3&cmd=relative&pan=1e-05&tilt=inf&zoom=nan"},
        {[&] { return service->gotoPTZHome(camera); }, "POST", "/vtnvr/ptz?camera=3&cmd=home"},
        {[&] { return service->setPTZHome(camera); }, "POST", "/vtnvr/ptz?camera=3&cmd=setHome"},
        {[&] { return service->sendPTZAuxiliary(camera, "wiper"); }, "POST",
         "/vtnvr/ptz?camera=3&cmd=auxiliary&data=wiper"},
        {[&] { return service->gotoPTZPreset(camera, "2"); }, "POST", "/vtnvr/presets?camera=3&goto=2"},
        {[&] { return service->setPTZPreset(camera, "Gate"); }, "POST", "/vtnvr/presets?camera=3&name=Gate"},
        {[&] { return service->removePTZPreset(pack(1, 2), "7"); }, "DELETE", "/vtnvr/presets/7?camera=2"},
    };
    for (const auto& c : cases) {
        run(c.call());
        auto request = recorder.requests().back();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.rawTarget, c.target);
        // PTZ requests carry no body and no content type, but do carry the basic credentials.
        EXPECT_TRUE(request.body.empty());
        EXPECT_EQ(request.header("Authorization"), "Basic YWRtaW46c2VjcmV0");
        EXPECT_FALSE(request.header("Content-Type"));
    }
}

TEST_F(PTZTest, FreeTextStaysOneQueryValueOrOnePathSegment) {
    answerEverything(200);
    recorder.on("DELETE", "/vtnvr/presets/a/../b?#", ScriptedReply::text(200, ""));
    run(service->setPTZPreset(camera, "a&cmd=home"));
    // '&' and '=' are escaped, so the name cannot add a second cmd parameter.
    EXPECT_EQ(recorder.requests().back().rawTarget, "/vtnvr/presets?camera=3&name=a%26cmd%3Dhome");
    run(service->gotoPTZPreset(camera, "1+2#x"));
    // '+' and '#' are escaped too, so the value is neither read as a blank nor cut off as a
    // fragment.
    EXPECT_EQ(recorder.requests().back().rawTarget, "/vtnvr/presets?camera=3&goto=1%2B2%23x");
    run(service->sendPTZAuxiliary(camera, "on&camera=9"));
    auto aux = recorder.requests().back();
    EXPECT_EQ(aux.rawTarget, "/vtnvr/ptz?camera=3&cmd=auxiliary&data=on%26camera%3D9");
    // The parsed query still has the single camera value, and data holds the whole free text.
    EXPECT_EQ(aux.queryValue("camera"), "3");
    EXPECT_EQ(aux.queryValue("data"), "on&camera=9");
    run(service->removePTZPreset(camera, "a/../b?#"));
    // '/', '?' and '#' are escaped and the dots are kept, so the id stays one segment.
    EXPECT_EQ(recorder.requests().back().rawTarget, "/vtnvr/presets/a%2F..%2Fb%3F%23?camera=3");

    // A preset id that names no segment is refused before any traffic.
    const auto before = recorder.requestCount();
    // An empty id, "." and ".." would collapse or climb the path, so they fail with invalidURL and
    // send nothing.
    for (std::string id : {"", ".", ".."}) {
        EXPECT_EQ(errorOf(service->removePTZPreset(camera, id))->kind(), Kind::invalidURL);
    }
    EXPECT_EQ(recorder.requestCount(), before);
}

TEST_F(PTZTest, TheStatusAloneDecides) {
    struct Case {
        int status;
        std::optional<Kind> kind;
    };
    // Any 2xx succeeds, even with a body that is not JSON. 404, 500 and 302 are server errors that
    // keep their status. 401 and 403 deny access.
    const std::vector<Case> cases = {
        {200, std::nullopt},      {204, std::nullopt},      {299, std::nullopt},       {404, Kind::serverError},
        {500, Kind::serverError}, {302, Kind::serverError}, {403, Kind::accessDenied}, {401, Kind::accessDenied},
    };
    for (const auto& c : cases) {
        auto reply = ScriptedReply::text(c.status, "not json at all");
        if (c.status == 204) {
            reply.body.clear();
            // The 204 reply has no body and no length framing at all.
            reply.framing = ScriptedReply::Framing::none;
        }
        recorder.on("POST", "/vtnvr/ptz", reply);
        // A fresh service per case, so each reachability check sees only this one failure.
        auto fresh = makeService(CredentialMode::basic);
        if (!c.kind) {
            run(fresh->gotoPTZHome(camera));
            continue;
        }
        auto error = errorOf(fresh->gotoPTZHome(camera));
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->kind(), *c.kind) << c.status;
        if (*c.kind == Kind::serverError) {
            EXPECT_EQ(error->status(), c.status);
            // One server error leaves reachability unknown rather than offline.
            EXPECT_EQ(run(fresh->reachability()), ReachabilityState::unknown()); // one strike
        } else {
            EXPECT_EQ(run(fresh->reachability()), ReachabilityState::unauthorized());
        }
    }
}

TEST_F(PTZTest, PresetsAreListedThroughTheJsonClient) {
    recorder.on("GET", "/vtnvr/presets/3",
                FakeRecorder::json(200, R"([{"Id":"2","Name":"Gate"},{"Id":"1","Name":"Door","x":1}])"));
    auto presets = run(service->listPTZPresets(camera));
    EXPECT_EQ(presets, (std::vector<nvr::PTZPreset>{{"2", "Gate"}, {"1", "Door"}}));
    // A single object instead of an array fails to decode.
    recorder.on("GET", "/vtnvr/presets/3", FakeRecorder::json(200, R"({"Id":"2","Name":"Gate"})"));
    EXPECT_EQ(errorOf(service->listPTZPresets(camera))->kind(), Kind::decodingError);
    recorder.on("GET", "/vtnvr/presets/3", FakeRecorder::json(401, ""));
    EXPECT_EQ(errorOf(service->listPTZPresets(camera))->kind(), Kind::accessDenied);
}

TEST_F(PTZTest, TokenModeSendsBearerEvenForAnEmptyTokenAndNoCredentialsSendNoHeader) {
    answerEverything(200);
    auto token = service_testing::settingsFor(CredentialMode::token, recorder.port());
    // Even an empty token still yields a Bearer header.
    token.accessToken = "";
    run(makeService(token)->gotoPTZHome(camera));
    // Trailing blanks of a header value are not part of it once parsed: the raw line shows them.
    EXPECT_NE(recorder.server().requests().back().rawHead.find("\r\nAuthorization: Bearer \r\n"), std::string::npos);
    run(makeService(CredentialMode::none)->gotoPTZHome(camera));
    // With no credentials, no Authorization header is sent at all.
    EXPECT_FALSE(recorder.requests().back().header("Authorization"));
}

} // namespace
