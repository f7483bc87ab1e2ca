#include "Platform/Async/Task.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace platform {

asio::awaitable<void> checkCancellation() {
    // Reads the state directly: awaiting isCancelled() here would itself throw on cancellation.
    const auto state = co_await asio::this_coro::cancellation_state;
    const bool cancelled = state.cancelled() != asio::cancellation_type::none;
    if (cancelled) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
}

} // namespace platform
