// The HTTP client as a one-call live-video executor, against the in-process server.

#include "NvrNet/Service/LiveVideoHTTPExecutor.hpp"

#include "NvrNet/Service/OldHttpService.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestHttpServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using platform::http::HttpError;
using testing_support::ScriptedReply;
using testing_support::StallingListener;
using testing_support::TestHttpServer;

TEST(HTTPClientLiveVideoExecutor, ReturnsStatusHeadersAndTheWholeBodyOfAStreamedReply) {
    platform::EventLoopGroup group(1);
    TestHttpServer server;
    // The body arrives chunked, so the executor must collect every chunk to return it whole.
    auto reply = ScriptedReply::chunked("frame-data-in-pieces", {5, 5});
    reply.status = 206;
    reply.headers.emplace_back("X-Session", "42");
    server.enqueue(reply);
    // The executor holds the client through a shared_ptr.
    auto client = std::make_shared<platform::http::Client>(platform::http::ClientConfiguration{}, group);
    nvr::HTTPClientLiveVideoExecutor executor(client);

    auto response = testing_support::runOn(
        group, executor.execute({platform::http::Method::get, server.url("/live")}, std::chrono::seconds(60)));
    EXPECT_EQ(response.status, 206);
    // Looked up in lower case against the "X-Session" header that was sent.
    EXPECT_EQ(response.headers.first("x-session"), "42");
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "frame-data-in-pieces");
}

TEST(HTTPClientLiveVideoExecutor, TheTimeOutBoundsTheRequestAndTheClientsErrorPassesUnchanged) {
    platform::EventLoopGroup group(1);
    // The listener accepts the connection and never answers, so only the 150 ms deadline can end
    // the request.
    StallingListener listener(StallingListener::Mode::acceptAndStall);
    auto client = std::make_shared<platform::http::Client>(platform::http::ClientConfiguration{}, group);
    nvr::HTTPClientLiveVideoExecutor executor(client);
    try {
        testing_support::runOn(group,
                               executor.execute({platform::http::Method::get, listener.url(false, "/live")}, 150ms));
        ADD_FAILURE() << "the request did not fail";
    } catch (const HttpError& error) {
        // The client's HttpError reaches the caller as it is, not converted into an NVRError.
        EXPECT_EQ(error.kind(), HttpError::Kind::deadlineExceeded) << error.debugDescription();
    }
}

TEST(HTTPClientLiveVideoExecutor, TheServiceKeepsTheFactoryItIsGivenWithoutCallingIt) {
    platform::EventLoopGroup group(1);
    int calls = 0;
    nvr::OldHttpService::Settings settings;
    settings.address = "127.0.0.1";
    settings.port = 1;
    settings.eventLoopGroup = &group;
    // The factory counts its calls and returns nullptr; nothing in this test needs a real
    // executor.
    settings.liveVideoExecutorFactory =
        [&calls](std::chrono::nanoseconds) -> std::shared_ptr<nvr::LiveVideoHTTPExecutor> {
        ++calls;
        return nullptr;
    };
    auto service = nvr::OldHttpService::make(settings);
    ASSERT_TRUE(service->liveVideoExecutorFactory());
    // Zero calls shows that make only stored the factory.
    EXPECT_EQ(calls, 0);
    // Without a factory in the settings, the accessor returns an empty one.
    EXPECT_FALSE(nvr::OldHttpService::make({.address = "127.0.0.1", .port = 1, .eventLoopGroup = &group})
                     ->liveVideoExecutorFactory());
}

} // namespace
