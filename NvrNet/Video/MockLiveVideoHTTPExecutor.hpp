#pragma once

// A LiveVideoHTTPExecutor for tests: hands out prepared responses, one per call, in order; once they are used
// up every call fails with the HTTP client's connect time-out.
//
//   auto executor = std::make_shared<MockLiveVideoHTTPExecutor>(executor, std::vector{
//       MockLiveVideoHTTPExecutor::ScriptedResponse{{.status = 200, .body = bytes}}});

#include "NvrNet/Service/LiveVideoHTTPExecutor.hpp"
#include "Platform/Async/Serialized.hpp"

#include <cstdint>
#include <vector>

namespace nvr {

class MockLiveVideoHTTPExecutor final : public LiveVideoHTTPExecutor, public platform::SerializedObject {
public:
    struct ScriptedResponse {
        CompleteHTTPResponse response;
    };

    MockLiveVideoHTTPExecutor(const asio::any_io_executor& executor, std::vector<ScriptedResponse> responses);

    // The request and the time-out are not looked at.
    asio::awaitable<CompleteHTTPResponse> execute(platform::http::Request request,
                                                  std::chrono::milliseconds timeout) override;

private:
    const std::vector<ScriptedResponse> responses_;
    std::size_t index_ = 0;
};

} // namespace nvr
