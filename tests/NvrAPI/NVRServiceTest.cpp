/*
 * Tests the defaults that the NVRService interface provides, using ScriptedNVRService with nothing
 * scripted, and then the scripted double itself. The double hands out queued answers in order,
 * succeeds, fails with a chosen error, or calls a handler with the call's arguments, and it
 * records every call for later inspection. Each test runs the coroutines to completion on a fresh
 * io_context through runOn. The last test also shows streams: the scripted events end after their
 * items, and reachability updates carry published states until shutdown.
 */
#include "NvrAPI/NVRService.hpp"
#include "NvrAPI/NVRError.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ScriptedNVRService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nvr;
using testing_support::runOn;
using testing_support::ScriptedNVRService;

namespace {

// The message of the NVRError an operation fails with, or "<succeeded>".
template <class Op> std::string failureOf(asio::io_context& io, Op op) {
    // The operation goes in as a parameter, not a capture, so it is moved into the coroutine frame
    // and outlives the lambda object that started it. An operationNotAllowed error returns just
    // its user text, while any other NVRError kind gets a tag and its debug text, so a wrong kind
    // shows up in the failure message.
    return runOn(io, [](Op op) -> asio::awaitable<std::string> {
        try {
            co_await op();
        } catch (const NVRError& e) {
            if (e.kind() != NVRError::Kind::operationNotAllowed)
                co_return "other kind: " + e.debugDescription();
            co_return e.userMessage();
        }
        co_return "<succeeded>";
    }(std::move(op)));
}

} // namespace

TEST(NVRServiceDefaultsTest, StorageServerOperationsFailAtOnceWithTheirTexts) {
    asio::io_context io;
    // Every storage-server operation listed below fails with operationNotAllowed, with the two
    // upload-log operations using their own texts.
    ScriptedNVRService service; // unscripted: every defaulted operation reaches the interface's default
    NVRService& nvr = service;
    struct Case {
        const char* operation;
        std::function<asio::awaitable<void>()> call;
        const char* message;
    };
    // Turns an awaitable that yields a value into a callable giving awaitable<void>, so every row
    // fits one type. The move-only awaitable sits in a shared_ptr because std::function needs a
    // copyable target, and it can be awaited only once.
    auto discard = [](auto awaitable) -> std::function<asio::awaitable<void>()> {
        return [a = std::make_shared<decltype(awaitable)>(std::move(awaitable))]() -> asio::awaitable<void> {
            (void)co_await std::move(*a);
        };
    };
    // The value-returning calls are made while the table is built, but asio awaitables do not
    // start until awaited, so each failure is raised inside failureOf. The void operations are
    // wrapped in lambdas instead.
    const std::vector<Case> cases{
        {"getStatus", discard(nvr.getStatus()), "Daemon not available"},
        {"listSeenCameras", discard(nvr.listSeenCameras()), "Daemon not available"},
        {"getCameraSummary", discard(nvr.getCameraSummary("U")), "Daemon not available"},
        {"listAvailableVolumes", discard(nvr.listAvailableVolumes()), "Daemon not available"},
        {"setDiskRecording", [&] { return nvr.setDiskRecording("d", false); }, "Daemon not available"},
        {"removeDisk", [&] { return nvr.removeDisk("d"); }, "Daemon not available"},
        {"createInvite", discard(nvr.createInvite()), "Daemon not available"},
        {"getSystemInfo", discard(nvr.getSystemInfo()), "Daemon not available"},
        {"setPorts", [&] { return nvr.setPorts(80, 443, BindScope::all); }, "Daemon not available"},
        {"setRemoteAccess", [&] { return nvr.setRemoteAccess(true); }, "Daemon not available"},
        {"autoExportHistory", discard(nvr.autoExportHistory(std::nullopt)), "Daemon not available"},
        {"deleteAutoExportHistory", [&] { return nvr.deleteAutoExportHistory(1); }, "Daemon not available"},
        {"runAutoExportNow", [&] { return nvr.runAutoExportNow(1); }, "Daemon not available"},
        {"autoExportStatus", discard(nvr.autoExportStatus()), "Daemon not available"},
        {"setAutoExportDestPath", [&] { return nvr.setAutoExportDestPath("/x"); }, "Daemon not available"},
        {"fetchSSUploadLog", discard(nvr.fetchSSUploadLog(10)), "Upload log not available"},
        {"fetchSSUploadQueue", discard(nvr.fetchSSUploadQueue()), "Upload queue not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(failureOf(io, c.call), c.message);
    }
}

TEST(NVRServiceDefaultsTest, DiagnosticsAndCrashReportsAnswerEmpty) {
    asio::io_context io;
    ScriptedNVRService service;
    NVRService& nvr = service;
    // Diagnostics and crash reports answer with empty results by default instead of failing like
    // the storage operations.
    EXPECT_EQ(runOn(io, nvr.fetchSystemDiagnostics()), "");
    const auto reports = runOn(io, nvr.fetchCrashReports());
    EXPECT_TRUE(reports.crashes.empty());
    EXPECT_EQ(reports.totalFound, 0);
}

TEST(NVRServiceDefaultsTest, DefaultCameraStatusFeedEndsAtOnce) {
    asio::io_context io;
    // The interface's own default, reached through a qualified call.
    ScriptedNVRService service;
    // The qualified call skips the double's override and reaches the interface's default stream,
    // whose first next() already yields nothing.
    auto stream = service.NVRService::cameraStatusUpdates();
    EXPECT_FALSE(runOn(io, [](platform::AsyncStream<CameraStatusUpdate> s) -> asio::awaitable<bool> {
        co_return (co_await s.next()).has_value();
    }(std::move(stream))));
}

TEST(ScriptedNVRServiceTest, AnswersInOrderKeepsTheLastStepAndRecordsArguments) {
    asio::io_context io;
    ScriptedNVRService service(3, "Garage");
    NVRService& nvr = service;
    EXPECT_EQ(nvr.nvrId(), 3);
    EXPECT_EQ(nvr.name(), "Garage");

    // Answers are used in order, and the last one is kept, which is why the third call again gets
    // "then".
    service.answer("fetchSystemDiagnostics", std::string("first"));
    service.answer("fetchSystemDiagnostics", std::string("then"));
    EXPECT_EQ(runOn(io, nvr.fetchSystemDiagnostics()), "first");
    EXPECT_EQ(runOn(io, nvr.fetchSystemDiagnostics()), "then");
    EXPECT_EQ(runOn(io, nvr.fetchSystemDiagnostics()), "then");

    service.succeed("setDiskRecording");
    runOn(io, nvr.setDiskRecording("disk-1", false));
    // Recorded arguments are read back by naming their types in call order.
    const auto [id, on] = service.calls("setDiskRecording").at(0).args<std::string, bool>();
    EXPECT_EQ(id, "disk-1");
    EXPECT_FALSE(on);
    EXPECT_EQ(service.callCount("fetchSystemDiagnostics"), 3u);
    // Four calls in all: three diagnostics calls and one setDiskRecording.
    EXPECT_EQ(service.calls().size(), 4u);
}

TEST(ScriptedNVRServiceTest, FailsWithTheChosenErrorOrForAMissingScript) {
    asio::io_context io;
    ScriptedNVRService service;
    NVRService& nvr = service;
    service.fail("deleteCamera", NVRError::serverError(503));
    try {
        runOn(io, nvr.deleteCamera(5));
        ADD_FAILURE() << "succeeded";
    } catch (const NVRError& e) {
        EXPECT_EQ(e.status(), 503);
    }
    // Since failureOf returns user text only for operationNotAllowed, this also shows that an
    // unscripted operation fails with that kind.
    EXPECT_EQ(failureOf(io, [&] { return nvr.deleteUser(1); }), "No scripted answer for deleteUser");
}

TEST(ScriptedNVRServiceTest, HandlersSeeTheArgumentsAndOptionalResultsAcceptPlainValues) {
    asio::io_context io;
    ScriptedNVRService service;
    NVRService& nvr = service;
    service.respond("startDriverDetection",
                    [](std::string address, std::optional<std::string> user, std::optional<std::string>) {
                        return static_cast<std::int64_t>(address.size() + (user ? 100 : 0));
                    });
    EXPECT_EQ(runOn(io, nvr.startDriverDetection("10.0.0.9", "admin", std::nullopt)), 108);

    service.answer("reachability", ReachabilityState::probing());
    EXPECT_TRUE(runOn(io, [](NVRService& n) -> asio::awaitable<bool> {
        co_return (co_await n.reachability()) == ReachabilityState::probing();
    }(nvr)));
}

TEST(ScriptedNVRServiceTest, EventsAndReachabilityUpdatesStream) {
    asio::io_context io;
    ScriptedNVRService service;
    NVRService& nvr = service;
    // The scripted events come back in order, and the stream then ends, which ends the loop below.
    service.answer("events", std::vector<Event>{Event(1, 2, EventType::MotionDetected, platform::Date(1)),
                                                Event(2, 2, EventType::MotionRestored, platform::Date(2))});
    const auto kinds = runOn(io, [](NVRService& n) -> asio::awaitable<std::vector<EventType>> {
        auto stream = co_await n.events();
        std::vector<EventType> out;
        while (auto event = co_await stream.next())
            out.push_back(event->eventType);
        co_return out;
    }(nvr));
    EXPECT_EQ(kinds, (std::vector<EventType>{EventType::MotionDetected, EventType::MotionRestored}));

    // The subscription is taken before anything is published so that it receives the online state.
    // isConnected turns true only once that state is published.
    auto updates = nvr.reachabilityUpdates();
    EXPECT_FALSE(runOn(io, nvr.isConnected()));
    service.publishReachability(ReachabilityState::online(NVRUserRole::viewer));
    EXPECT_TRUE(runOn(io, nvr.isConnected()));
    EXPECT_TRUE(runOn(io, nvr.ping()));
    runOn(io, nvr.shutdown());
    EXPECT_TRUE(service.isShutDown());
    const auto seen = runOn(io, [](platform::AsyncStream<ReachabilityState> s) -> asio::awaitable<int> {
        int n = 0;
        while (co_await s.next())
            ++n;
        co_return n;
    }(std::move(updates)));
    // Exactly one state arrives, the online one, and the loop ends, so shutdown ends the updates
    // stream.
    EXPECT_EQ(seen, 1);
}
