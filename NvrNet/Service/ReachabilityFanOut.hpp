#pragma once

// The reachability changes of one service, handed to any number of readers: each reader gets a stream of its
// own that keeps the newest `bufferSize` changes it has not taken yet.
//
// The first subscriber receives the stream made at construction, with everything published before it
// subscribed (within the buffer), the initial state included; later subscribers see later changes only.
// finish() ends every stream handed out, and a stream asked for afterwards is already ended.
//
// Safe from any thread: subscribe() answers without waiting, publish() never blocks on a reader.

#include "NvrAPI/ReachabilityState.hpp"
#include "Platform/Async/AsyncStream.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace nvr {

class ReachabilityFanOut {
public:
    using Stream = platform::AsyncStream<ReachabilityState>;

    explicit ReachabilityFanOut(std::size_t bufferSize = 4);

    Stream subscribe();
    void publish(const ReachabilityState& state);
    void finish();

    bool isFinished() const;

private:
    mutable std::mutex mutex_;
    std::size_t bufferSize_;
    std::optional<Stream> first_; // until the first subscriber takes it
    std::vector<Stream::Continuation> readers_;
    bool finished_ = false;
};

} // namespace nvr
