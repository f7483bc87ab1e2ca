/*
 * Each execute call returns the next scripted response and moves a shared index on by one. The
 * index is read and bumped inside serialized(), so calls run one at a time and no response is
 * handed out twice. The request and timeout play no part.
 */
#include "NvrNet/Video/MockLiveVideoHTTPExecutor.hpp"

#include "Platform/Http/HttpError.hpp"

namespace nvr {

MockLiveVideoHTTPExecutor::MockLiveVideoHTTPExecutor(const asio::any_io_executor& executor,
                                                     std::vector<ScriptedResponse> responses)
    : SerializedObject(executor), responses_(std::move(responses)) {}

asio::awaitable<CompleteHTTPResponse> MockLiveVideoHTTPExecutor::execute(platform::http::Request /*request*/,
                                                                         std::chrono::milliseconds /*timeout*/) {
    return serialized([this]() -> asio::awaitable<CompleteHTTPResponse> {
        // For example, with two scripted responses the third call finds index_ at 2 and throws
        // here instead of reading past the vector; later calls do the same.
        if (index_ >= responses_.size()) {
            throw platform::http::HttpError(platform::http::HttpError::Kind::connectTimeout,
                                            "no scripted response left");
        }
        co_return responses_[index_++].response;
    });
}

} // namespace nvr
