#include "NvrLog/LogBuffer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogBufferTest, DropsOldestLineFirstOnceFull) {
    struct Case {
        std::size_t capacity;
        int appends;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {3, 0, {}},    {3, 2, {"0", "1"}}, {3, 3, {"0", "1", "2"}}, {3, 4, {"1", "2", "3"}}, {3, 8, {"5", "6", "7"}},
        {1, 3, {"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + " / " + std::to_string(c.appends));
        nvr::LogBuffer buffer(c.capacity);
        for (int i = 0; i < c.appends; ++i) {
            buffer.append(std::to_string(i));
        }
        EXPECT_EQ(buffer.recent(), c.expected);
    }
}

TEST(LogBufferTest, SharedBufferKeeps500Lines) {
    EXPECT_EQ(nvr::LogBuffer::shared().capacity(), 500u);
    EXPECT_EQ(&nvr::LogBuffer::shared(), &nvr::LogBuffer::shared());
}

// Appends `perThread` lines "<thread>:<index>" from each of 8 threads while another thread keeps reading, and
// returns the kept lines grouped per thread (indices in kept order).
std::map<int, std::vector<int>> appendFromEightThreads(nvr::LogBuffer& buffer, int perThread) {
    constexpr int threads = 8;
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing.load()) {
            auto snapshot = buffer.recent();
            ASSERT_LE(snapshot.size(), buffer.capacity());
        }
    });
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&buffer, t, perThread] {
                for (int i = 0; i < perThread; ++i) {
                    buffer.append(std::to_string(t) + ":" + std::to_string(i));
                }
            });
        }
    }
    writing.store(false);
    reader.join();

    std::map<int, std::vector<int>> kept;
    for (const auto& line : buffer.recent()) {
        auto colon = line.find(':');
        kept[std::stoi(line.substr(0, colon))].push_back(std::stoi(line.substr(colon + 1)));
    }
    return kept;
}

TEST(LogBufferTest, ConcurrentAppendsBelowCapacityLoseNothing) {
    nvr::LogBuffer buffer;
    auto kept = appendFromEightThreads(buffer, 60); // 480 lines
    ASSERT_EQ(kept.size(), 8u);
    for (const auto& [thread, indices] : kept) {
        SCOPED_TRACE(thread);
        ASSERT_EQ(indices.size(), 60u);
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(indices[i], i);
        }
    }
}

TEST(LogBufferTest, ConcurrentAppendsBeyondCapacityKeepEachThreadsNewestLinesInOrder) {
    nvr::LogBuffer buffer;
    constexpr int perThread = 2000;
    auto kept = appendFromEightThreads(buffer, perThread);
    std::size_t total = 0;
    for (const auto& [thread, indices] : kept) {
        SCOPED_TRACE(thread);
        // Whatever survives of one thread is an unbroken run ending with its last line: a line can only be
        // dropped before every line appended after it.
        ASSERT_FALSE(indices.empty());
        EXPECT_EQ(indices.back(), perThread - 1);
        for (std::size_t i = 1; i < indices.size(); ++i) {
            ASSERT_EQ(indices[i], indices[i - 1] + 1);
        }
        total += indices.size();
    }
    EXPECT_EQ(total, 500u);
}

} // namespace
