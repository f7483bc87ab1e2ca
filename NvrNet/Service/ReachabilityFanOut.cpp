/*
 * Sends each published reachability state to every live reader stream, all under one mutex. The
 * constructor makes the first stream and its continuation straight away, so states published
 * before anyone subscribes are buffered for the first subscriber. Each later subscribe() adds one
 * continuation. finish() ends every stream once, and from then on nothing is registered.
 */
#include "NvrNet/Service/ReachabilityFanOut.hpp"

#include <algorithm>
#include <utility>

namespace nvr {

// The first reader is registered before any subscriber exists, so publish() already feeds it. With
// the default size of 4, publishing five states before subscribing leaves the last four.
ReachabilityFanOut::ReachabilityFanOut(std::size_t bufferSize) : bufferSize_(bufferSize) {
    auto [stream, continuation] = Stream::makeStream(platform::BufferingPolicy::bufferingNewest(bufferSize_));
    first_.emplace(std::move(stream));
    readers_.push_back(std::move(continuation));
}

ReachabilityFanOut::Stream ReachabilityFanOut::subscribe() {
    std::lock_guard lock(mutex_);
    // Only the first call takes the pre-made stream. Resetting first_ sends every later call to a
    // fresh stream that sees only later states.
    if (first_) {
        auto stream = std::move(*first_);
        first_.reset();
        return stream;
    }
    auto [stream, continuation] = Stream::makeStream(platform::BufferingPolicy::bufferingNewest(bufferSize_));
    if (finished_) {
        continuation.finish();
    } else {
        readers_.push_back(std::move(continuation));
    }
    return std::move(stream);
}

void ReachabilityFanOut::publish(const ReachabilityState& state) {
    std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    // A reader that has gone away is forgotten, so a long-lived service does not collect dead continuations.
    std::erase_if(readers_,
                  [&state](const Stream::Continuation& reader) { return reader.yield(state).isTerminated(); });
}

void ReachabilityFanOut::finish() {
    std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    // Once set, the flag makes later publish() calls return early and later subscribe() calls hand
    // out ended streams. Clearing readers_ drops the continuations just finished.
    finished_ = true;
    for (const auto& reader : readers_) {
        reader.finish();
    }
    readers_.clear();
}

bool ReachabilityFanOut::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

} // namespace nvr
