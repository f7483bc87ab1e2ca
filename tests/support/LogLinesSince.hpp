#pragma once

// The lines the process-wide log buffer gained after a point in a test. A test program runs a whole suite in
// one process, so the buffer may already be full of earlier cases' lines, and a full buffer keeps its size as
// lines come in: counting from the size would find nothing added. A marker line of its own is appended
// instead, and what follows it is new.
//
//   testing_support::LogLinesSince since;
//   ... the step that logs ...
//   auto added = since.added();      // or since.holds("a text")

#include "NvrLog/LogBuffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class LogLinesSince {
public:
    LogLinesSince() : marker_("[mark] log lines since #" + std::to_string(nextNumber()++)) {
        nvr::LogBuffer::shared().append(marker_);
    }

    // The lines appended after this object was made, oldest first.
    std::vector<std::string> added() const {
        auto lines = nvr::LogBuffer::shared().recent();
        auto mark = std::find(lines.rbegin(), lines.rend(), marker_);
        if (mark == lines.rend()) {
            ADD_FAILURE() << "more lines were logged than the buffer keeps: the marker is gone";
            return {};
        }
        return {mark.base(), lines.end()};
    }

    // Whether one of those lines holds `text`.
    bool holds(std::string_view text) const {
        auto lines = added();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    static std::atomic<unsigned long>& nextNumber() {
        static std::atomic<unsigned long> number{0};
        return number;
    }

    std::string marker_;
};

} // namespace testing_support
