#pragma once

// The process-wide list of the most recent warning and error lines, read by the feedback report.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace nvr {

class LogBuffer {
public:
    static constexpr std::size_t defaultCapacity = 500;

    // The one process-wide buffer, created on first use and kept until the process ends.
    static LogBuffer& shared();

    // A private buffer, for tests and benchmarks; a capacity of 0 is raised to 1.
    explicit LogBuffer(std::size_t capacity = defaultCapacity);

    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    // A copy of the kept lines, oldest first.
    std::vector<std::string> recent() const;

    // Adds a line; once the buffer is full, the oldest line is dropped. Constant time: the lines sit in a
    // ring, so nothing is shifted.
    void append(std::string line);

    std::size_t capacity() const { return ring_.size(); }

private:
    mutable std::mutex lock_;
    std::vector<std::string> ring_; // sized to the capacity up front
    std::size_t head_ = 0;          // index of the oldest line
    std::size_t count_ = 0;
};

} // namespace nvr
