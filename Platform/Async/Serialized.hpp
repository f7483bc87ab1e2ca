#pragma once

#include "Platform/Async/Asio.hpp"
#include "Platform/Async/Task.hpp"

#include <boost/asio/strand.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

using Strand = asio::strand<asio::any_io_executor>;

// Runs the coroutine made by `makeOperation()` on `strand` and resumes the caller on its own
// executor with the result. `makeOperation` is kept alive (in this coroutine's frame) until the
// operation ends, so a lambda's captures may be used by the coroutine it makes. The caller's
// cancellation reaches the operation.
//
// An operation runs one step at a time on the strand: no two steps of operations on the same strand
// overlap, but another operation may run while one is suspended at a co_await (reentrancy).
namespace detail {
template <class T> struct AwaitableValue;
template <class T> struct AwaitableValue<asio::awaitable<T>> { using type = T; };

template <class MakeOperation>
auto runKeepingAlive(MakeOperation makeOperation) -> std::invoke_result_t<MakeOperation&> {
    co_return co_await makeOperation();
}
} // namespace detail

template <class MakeOperation>
auto onStrand(Strand strand, MakeOperation makeOperation) -> std::invoke_result_t<MakeOperation&> {
    return detail::awaitOn(std::move(strand), detail::runKeepingAlive(std::move(makeOperation)));
}

// Base of a serialized object: owns a strand; public operations wrap their bodies with serialized().
//
//   asio::awaitable<int> Counter::add(int n) {
//       return serialized([this, n]() -> asio::awaitable<int> { value_ += n; co_return value_; });
//   }
class SerializedObject {
public:
    explicit SerializedObject(const asio::any_io_executor& executor) : strand_(asio::make_strand(executor)) {}

    const Strand& strand() const { return strand_; }
    bool isOnStrand() const { return strand_.running_in_this_thread(); }

protected:
    template <class MakeOperation> auto serialized(MakeOperation makeOperation) const {
        return onStrand(strand_, std::move(makeOperation));
    }

private:
    Strand strand_;
};

} // namespace platform
