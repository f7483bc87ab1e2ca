/*
 * Keeps the newest lines in a fixed-size ring guarded by one mutex. append writes behind the
 * oldest line until the ring fills, then overwrites the oldest and moves head_ on. recent copies
 * the lines out oldest first.
 */
#include "NvrLog/LogBuffer.hpp"

#include <algorithm>

namespace nvr {

LogBuffer& LogBuffer::shared() {
    // Never destroyed, so threads still logging while static objects are torn down find it intact.
    static auto* instance = new LogBuffer(defaultCapacity);
    return *instance;
}

LogBuffer::LogBuffer(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

std::vector<std::string> LogBuffer::recent() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> lines;
    lines.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        // With capacity 3, head_ 1 and count_ 3, lines are read from slots 1, 2, then 0.
        lines.push_back(ring_[(head_ + i) % ring_.size()]);
    }
    return lines;
}

void LogBuffer::append(std::string line) {
    std::lock_guard guard(lock_);
    if (count_ < ring_.size()) {
        ring_[(head_ + count_) % ring_.size()] = std::move(line);
        ++count_;
    } else {
        ring_[head_] = std::move(line);
        head_ = (head_ + 1) % ring_.size();
    }
}

} // namespace nvr
