/*
 * Exercises CameraImporter::importCameras, which maps each camera's four schedule ids from the
 * caller's defined schedules onto schedules on the NVR. It creates the schedules whose text the
 * NVR lacks and then adds the cameras one by one. Most tests run against a ScriptedNVRService that
 * records every call and hands out predictable ids, so the order of calls and the rewritten ids
 * can be compared exactly. The last test sends the same import through the real NVRService to a
 * FakeRecorder and checks the HTTP requests and the recorder's string ids.
 */
#include "NvrNet/Media/CameraImporter.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Service/CameraRecords.hpp"
#include "NvrNet/Service/ServiceFixture.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/FakeRecorder.hpp"
#include "support/ScriptedNVRService.hpp"

#include <gtest/gtest.h>

namespace nvr {
namespace {

using testing_support::ScriptedNVRService;

// Builds a schedule named "S" plus the id, with `text` as its schedule string. The tests show the
// importer matching schedules by that string, not by name or id.
ScheduleValue schedule(std::int64_t id, std::string text) {
    return ScheduleValue(id, "S" + std::to_string(id), text, {}, false, {});
}

// Builds a camera whose four schedule fields hold the given defined-schedule ids; the name and
// address come from the id, so cameras differ from one another.
Camera camera(std::int64_t id, std::int64_t continuous, std::int64_t event, std::int64_t mail, std::int64_t notify) {
    Camera c(id, platform::Uuid::random(), "Camera " + std::to_string(id), "onvif", "10.0.0." + std::to_string(id), 80,
             "user", "pass");
    c.continuousRecordingScheduleId = continuous;
    c.scheduleInEventId = event;
    c.mailOnMotionScheduleId = mail;
    c.notifyIPhoneOnMotionScheduleId = notify;
    return c;
}

// An NVR that hands out ids 500, 501, ... to new schedules and 900, 901, ... to new cameras; with
// `failingCamera` set, adding that camera (counted from 1) fails with a server error.
std::shared_ptr<ScriptedNVRService> recorder(std::vector<ScheduleValue> existing, int failingCamera = 0) {
    // Every listSchedules call returns `existing` unchanged.
    auto nvr = std::make_shared<ScriptedNVRService>();
    nvr->answer("listSchedules", std::move(existing));
    // The counters live in shared_ptrs so the copied lambdas share one running count across calls.
    auto nextSchedule = std::make_shared<std::int64_t>(500);
    nvr->respond("addSchedule", [nextSchedule](ScheduleValue s) {
        return ScheduleValue((*nextSchedule)++, s.name, s.scheduleString, s.cameraNames, s.isOptional, s.children);
    });
    auto nextCamera = std::make_shared<std::int64_t>(900);
    nvr->respond("addCamera", [nextCamera, failingCamera](Camera c) {
        // nextCamera advances only on success. With failingCamera 2, the first call sees 900-899=1
        // and is stored as 900, and the second sees 901-899=2 and throws. With 0, no call ever
        // matches.
        if (*nextCamera - 899 == failingCamera) {
            throw NVRError::serverError(500);
        }
        Camera stored = c;
        stored.id = (*nextCamera)++;
        return stored;
    });
    return nvr;
}

std::vector<Camera> import(const std::shared_ptr<ScriptedNVRService>& nvr, std::vector<Camera> cameras,
                           std::vector<ScheduleValue> defined) {
    // Builds the importer from the service alone and drives it to completion on the shared event
    // loop group; an NVRError raised by any call reaches the caller.
    CameraImporter importer(nvr);
    return testing_support::runOn(platform::EventLoopGroup::shared(),
                                  importer.importCameras(std::move(cameras), std::move(defined)));
}

// Returns the operation names of all recorded calls, in the order they were made.
std::vector<std::string> operations(const ScriptedNVRService& nvr) {
    std::vector<std::string> names;
    for (const auto& call : nvr.calls()) {
        names.push_back(call.operation);
    }
    return names;
}

TEST(CameraImporter, ReusesSchedulesByTextCreatesTheRestAndRewritesTheCamerasIds) {
    // Existing: 10 "A" and 11 "A" (the first wins), 12 "B". Defined: 1 "A", 2 "C", 3 "C", 4 "B".
    auto nvr = recorder({schedule(10, "A"), schedule(11, "A"), schedule(12, "B")});
    // Camera 1 refers to defined schedules 1, 2, 3 and 4. These become 10 (the first existing
    // "A"), 500 and 501 (created in turn for the two "C" schedules) and 12 (the existing "B").
    auto stored = import(nvr, {camera(1, 1, 2, 3, 4), camera(2, 4, 77, 1, 2)},
                         {schedule(1, "A"), schedule(2, "C"), schedule(3, "C"), schedule(4, "B")});
    // The schedules are listed once, and all schedule creation happens before the first addCamera.
    EXPECT_EQ(operations(*nvr),
              (std::vector<std::string>{"listSchedules", "addSchedule", "addSchedule", "addCamera", "addCamera"}));
    // The two defined schedules of the same new text are created twice, each with its own id.
    auto created = nvr->calls("addSchedule");
    // The new schedules are sent with their defined ids 2 and 3; the NVR's replies supply the new
    // ids 500 and 501.
    EXPECT_EQ(std::get<0>(created[0].args<ScheduleValue>()).id, 2);
    EXPECT_EQ(std::get<0>(created[1].args<ScheduleValue>()).id, 3);
    auto sent = nvr->calls("addCamera");
    auto first = std::get<0>(sent[0].args<Camera>());
    EXPECT_EQ((std::vector<std::int64_t>{first.continuousRecordingScheduleId, first.scheduleInEventId,
                                         first.mailOnMotionScheduleId, first.notifyIPhoneOnMotionScheduleId}),
              (std::vector<std::int64_t>{10, 500, 501, 12}));
    auto second = std::get<0>(sent[1].args<Camera>());
    // 77 is no defined schedule and stays.
    EXPECT_EQ((std::vector<std::int64_t>{second.continuousRecordingScheduleId, second.scheduleInEventId,
                                         second.mailOnMotionScheduleId, second.notifyIPhoneOnMotionScheduleId}),
              (std::vector<std::int64_t>{12, 77, 10, 500}));
    EXPECT_EQ(second.name, "Camera 2");
    ASSERT_EQ(stored.size(), 2u);
    // The returned cameras carry the ids from addCamera's replies, not the input ids 1 and 2.
    EXPECT_EQ(stored[0].id, 900);
    EXPECT_EQ(stored[1].id, 901);
}

TEST(CameraImporter, NothingToImportStillListsTheSchedulesOnce) {
    auto nvr = recorder({schedule(10, "A")});
    EXPECT_TRUE(import(nvr, {}, {}).empty());
    EXPECT_EQ(operations(*nvr), (std::vector<std::string>{"listSchedules"}));
    auto matching = recorder({schedule(10, "A")});
    import(matching, {camera(1, 1, 1, 1, 1)}, {schedule(1, "A")});
    EXPECT_EQ(operations(*matching), (std::vector<std::string>{"listSchedules", "addCamera"}));
}

TEST(CameraImporter, TheFirstErrorEndsTheImportAndReachesTheCaller) {
    // With no existing schedules, the single defined "N" has to be created, and the second
    // addCamera fails.
    auto nvr = recorder({}, 2);
    try {
        import(nvr, {camera(1, 1, 1, 1, 1), camera(2, 1, 1, 1, 1), camera(3, 1, 1, 1, 1)}, {schedule(1, "N")});
        ADD_FAILURE() << "no error";
    } catch (const NVRError& error) {
        EXPECT_EQ(error.kind(), NVRError::Kind::serverError);
        EXPECT_EQ(error.status(), 500);
    }
    // The third camera is never sent, because the import stops at the first failure.
    EXPECT_EQ(operations(*nvr), (std::vector<std::string>{"listSchedules", "addSchedule", "addCamera", "addCamera"}));

    auto failingList = std::make_shared<ScriptedNVRService>();
    failingList->fail("listSchedules", NVRError::notConnected());
    // A failed schedule listing ends the import before anything is created or added.
    EXPECT_THROW(import(failingList, {camera(1, 1, 1, 1, 1)}, {schedule(1, "N")}), NVRError);
    EXPECT_EQ(operations(*failingList), (std::vector<std::string>{"listSchedules"}));
}

// The same import through the real service against a scripted recorder: what goes over the wire.
TEST(CameraImporter, ThroughTheServiceListsSchedulesOnceCreatesOnlyTheMissingAndSendsTheRecordersIds) {
    using testing_support::FakeRecorder;
    service_testing::ServiceFixture fixture;
    auto& recorder = fixture.recorder;
    // The listing returns three existing schedules with string ids, and "A" appears twice, as in
    // the scripted test.
    recorder.on("GET", "/vtnvr/schedule",
                FakeRecorder::json(200, R"([{"Id":"10","Name":"Day","Schedule":"A"},)"
                                        R"({"Id":"11","Name":"Day too","Schedule":"A"},)"
                                        R"({"Id":"12","Name":"Week","Schedule":"B"}])"));
    // Creating a schedule is answered with operation status id "40", and the GET below answers a
    // read of that id with schedule text "C".
    recorder.on("POST", "/vtnvr/schedule", FakeRecorder::operationStatus("true", "", "40"));
    recorder.on("GET", "/vtnvr/schedule/40", FakeRecorder::json(200, R"({"Id":"40","Name":"S2","Schedule":"C"})"));
    recorder.on("GET", service_testing::kAcmeTypePath, service_testing::acmeTypeReply());
    recorder.on("POST", "/vtnvr/devices",
                {FakeRecorder::operationStatus("true", "", "900"), FakeRecorder::operationStatus("true", "", "901")});
    for (const std::string id : {"900", "901"}) {
        recorder.on("GET", "/vtnvr/devices/" + id,
                    FakeRecorder::json(200, R"({"Id":")" + id + R"(","UUID":")" + service_testing::kAcmeCameraUuid +
                                                R"(","Name":"Door","Address":"10.0.0.9","DeviceType":"Acme.X"})"));
    }
    std::shared_ptr<NVRService> service = fixture.makeService(service_testing::CredentialMode::basic);

    auto first = service_testing::acmeCamera(1, "Door");
    first.continuousRecordingScheduleId = 1;
    first.scheduleInEventId = 2;
    first.mailOnMotionScheduleId = 3;
    first.notifyIPhoneOnMotionScheduleId = 77; // no defined schedule: sent as it is
    auto second = first;
    second.continuousRecordingScheduleId = 2;
    // Unlike the scripted tests, this importer is given the fixture group's executor and is driven
    // through fixture.run.
    CameraImporter importer(service, fixture.group.executor());
    auto stored =
        fixture.run(importer.importCameras({first, second}, {schedule(1, "A"), schedule(2, "C"), schedule(3, "B")}));

    // A single listing serves both cameras.
    EXPECT_EQ(recorder.requests("GET", "/vtnvr/schedule").size(), 1u);
    auto created = recorder.requests("POST", "/vtnvr/schedule");
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created[0].json);
    // Only "C" has no match among the existing schedule strings, so exactly one schedule is
    // posted.
    EXPECT_EQ(created[0].json->at("Schedule").as_string(), "C");

    auto sent = recorder.requests("POST", "/vtnvr/devices");
    ASSERT_EQ(sent.size(), 2u);
    auto scheduleIds = [](const testing_support::RecorderRequest& request) {
        std::vector<std::string> ids;
        for (const char* key :
             {"Schedule", "ScheduleInEvent", "ScheduleMailOnMotion", "ScheduleNotifyiPhoneOnMotion"}) {
            ids.emplace_back(request.json->at(key).as_string());
        }
        return ids;
    };
    ASSERT_TRUE(sent[0].json && sent[1].json);
    // Defined ids 1, 2 and 3 map to "10", "40" and "12", and 77 has no defined schedule, so it
    // goes out unchanged. The second camera differs only in its first field, 2, which becomes
    // "40".
    EXPECT_EQ(scheduleIds(sent[0]), (std::vector<std::string>{"10", "40", "12", "77"}));
    EXPECT_EQ(scheduleIds(sent[1]), (std::vector<std::string>{"40", "40", "12", "77"}));
    ASSERT_EQ(stored.size(), 2u);
    // The stored ids are the recorder's 900 and 901 passed through GlobalID::pack.
    EXPECT_EQ(stored[0].id, GlobalID::pack(1, 900));
    EXPECT_EQ(stored[1].id, GlobalID::pack(1, 901));
}

} // namespace
} // namespace nvr
