/*
 * Checks nvr::CandidateAddresses::addingCandidate against a table of preferred addresses, starting
 * lists and expected results. An empty preferred address leaves the list unchanged. An address
 * that already leads leaves its later copies alone. Any other address goes to the head, and every
 * other copy of it is removed. Matching is case-sensitive.
 */
#include "NvrAPI/CandidateAddresses.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CandidateAddressesTest, PreferredAddressMovesToTheHeadOnce) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string preferred;
        List list;
        List expected;
    };
    const std::vector<Case> cases{
        {"empty preferred", "", {"a", "b"}, {"a", "b"}},
        {"empty preferred, list with empties", "", {"", "a"}, {"", "a"}},
        {"already first", "a", {"a", "b"}, {"a", "b"}},
        {"already first, later copies kept", "a", {"a", "b", "a"}, {"a", "b", "a"}},
        {"moves forward, every copy removed", "b", {"a", "b", "b"}, {"b", "a"}},
        {"new address", "c", {"a", "b"}, {"c", "a", "b"}},
        {"empty list", "c", {}, {"c"}},
        {"comparison is exact", "A", {"a"}, {"A", "a"}},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT_EQ, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nvr::CandidateAddresses::addingCandidate(c.preferred, c.list), c.expected);
    }
}

} // namespace
