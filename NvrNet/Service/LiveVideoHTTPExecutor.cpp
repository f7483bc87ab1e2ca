/*
 * Adapts the streaming HTTP client to the one-call executor: the request is sent with the given
 * time-out as its deadline, and the whole body is collected into a CompleteHTTPResponse.
 */
#include "NvrNet/Service/LiveVideoHTTPExecutor.hpp"

namespace nvr {

asio::awaitable<CompleteHTTPResponse> HTTPClientLiveVideoExecutor::execute(platform::http::Request request,
                                                                           std::chrono::milliseconds timeout) {
    request.timeout = timeout;
    // The local shared_ptr holds a reference to the client across both suspensions.
    auto client = client_;
    auto response = co_await client->execute(std::move(request));
    CompleteHTTPResponse complete;
    complete.status = response.status();
    complete.headers = response.headers();
    complete.body = co_await response.collect(platform::http::defaultCollectLimit);
    co_return complete;
}

} // namespace nvr
