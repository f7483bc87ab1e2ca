/*
 * Tests crashReportSummaryFromJson and toJson against one full sample object, changing one key per
 * case. The tests check that every member is read and unknown keys are skipped. binaryImages and
 * occurrences fall back to an empty list and 1 when they are missing or null. Other missing, null
 * or mistyped members raise JsonDecodeError. Equality compares every field, while id() follows the
 * source file.
 */
#include "NvrAPI/CrashReportSummary.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <vector>

using namespace nvr;
using platform::JsonDecodeError;

namespace {

// Each call builds a fresh mutable copy, so a case can erase or overwrite keys without affecting
// later cases; the trailing "extra" key is not a summary member and must be skipped.
boost::json::object summaryJson() {
    return boost::json::parse(R"({"processName":"vtnvrd","appVersion":"5.1","buildVersion":"812",
        "timestamp":"2026-03-01 10:00:00.00 +0100","exceptionType":"EXC_BAD_ACCESS","exceptionCodes":"0x1",
        "terminationReason":"SIGNAL 11","sourceFile":"/Library/Logs/vtnvrd-1.ips",
        "crashedThreadBacktrace":["0 libsystem","1 vtnvrd"],
        "binaryImages":[{"name":"vtnvrd","uuid":"AB-CD","base":"0x100000"}],"occurrences":3,"extra":true})")
        .as_object();
}

} // namespace

TEST(CrashReportSummaryTest, DecodesEveryMemberAndIgnoresOthers) {
    const auto summary = crashReportSummaryFromJson(summaryJson());
    EXPECT_EQ(summary.processName, "vtnvrd");
    // id() is expected to equal the sourceFile value, not the process name.
    EXPECT_EQ(summary.id(), "/Library/Logs/vtnvrd-1.ips");
    EXPECT_EQ(summary.crashedThreadBacktrace, (std::vector<std::string>{"0 libsystem", "1 vtnvrd"}));
    EXPECT_EQ(summary.binaryImages, (std::vector<BinaryImage>{{"vtnvrd", "AB-CD", "0x100000"}}));
    EXPECT_EQ(summary.occurrences, 3);
    // Encoding and decoding again must give an equal summary, so toJson must keep every field that
    // equality compares.
    EXPECT_EQ(crashReportSummaryFromJson(toJson(summary)), summary);
}

TEST(CrashReportSummaryTest, MissingImagesAndOccurrencesTakeTheirDefaults) {
    struct Case {
        const char* what;
        std::optional<boost::json::value> images;      // absent: key removed
        std::optional<boost::json::value> occurrences; // absent: key removed
        std::size_t imageCount;
        std::int64_t count;
    };
    // Zero occurrences must stay 0: the default of 1 applies only to a missing or null key, not to
    // any falsy value.
    const std::vector<Case> cases{
        {"both missing", std::nullopt, std::nullopt, 0, 1},
        {"both null", boost::json::value(nullptr), boost::json::value(nullptr), 0, 1},
        {"zero occurrences stay zero", boost::json::array(), boost::json::value(0), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto json = summaryJson();
        json.erase("binaryImages");
        json.erase("occurrences");
        if (c.images)
            json["binaryImages"] = *c.images;
        if (c.occurrences)
            json["occurrences"] = *c.occurrences;
        const auto summary = crashReportSummaryFromJson(json);
        EXPECT_EQ(summary.binaryImages.size(), c.imageCount);
        EXPECT_EQ(summary.occurrences, c.count);
    }

    auto json = summaryJson();
    json.erase("binaryImages");
    json.erase("occurrences");
    // Decodes with both keys missing and then re-encodes, to check that the defaults are written
    // out rather than left off.
    const auto encoded = toJson(crashReportSummaryFromJson(json)).as_object();
    EXPECT_EQ(encoded.at("binaryImages"), boost::json::array());
    EXPECT_EQ(encoded.at("occurrences"), boost::json::value(1));
    // The eleven keys are the decoded members; the sample's unknown "extra" key is not carried
    // into the encoding.
    EXPECT_EQ(encoded.size(), 11u);
}

TEST(CrashReportSummaryTest, RequiredMembersAndWrongKindsFailTheDecode) {
    struct Case {
        const char* what;
        const char* key;
        std::optional<boost::json::value> value; // absent: key removed
    };
    // Each case either removes one key or gives it the wrong kind. 2.5 occurrences are rejected,
    // not truncated. Every image needs its base.
    const std::vector<Case> cases{
        {"no backtrace", "crashedThreadBacktrace", std::nullopt},
        {"null backtrace", "crashedThreadBacktrace", boost::json::value(nullptr)},
        {"no source file", "sourceFile", std::nullopt},
        {"fractional occurrences", "occurrences", boost::json::value(2.5)},
        {"image without base", "binaryImages", boost::json::parse(R"([{"name":"a","uuid":"b"}])")},
        {"numeric backtrace line", "crashedThreadBacktrace", boost::json::parse("[1]")},
        {"null process name", "processName", boost::json::value(nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto json = summaryJson();
        if (c.value)
            json[c.key] = *c.value;
        else
            json.erase(c.key);
        EXPECT_THROW(crashReportSummaryFromJson(json), JsonDecodeError);
    }
    // An empty backtrace array is accepted, so "required" means present and an array, not
    // non-empty.
    auto empty = summaryJson();
    empty["crashedThreadBacktrace"] = boost::json::array();
    EXPECT_TRUE(crashReportSummaryFromJson(empty).crashedThreadBacktrace.empty());
}

TEST(CrashReportSummaryTest, EqualityIsFieldByFieldWhileIdentityIsTheSourceFile) {
    const auto summary = crashReportSummaryFromJson(summaryJson());
    auto moreOften = summary;
    // Two summaries of the same file that differ only in count are unequal yet share an id.
    moreOften.occurrences = 4;
    EXPECT_NE(summary, moreOften);
    EXPECT_EQ(summary.id(), moreOften.id());
    auto reordered = summary;
    // Swapping the two backtrace lines breaks equality, so the backtrace compares in order.
    std::swap(reordered.crashedThreadBacktrace[0], reordered.crashedThreadBacktrace[1]);
    EXPECT_NE(summary, reordered);
}
