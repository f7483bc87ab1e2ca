#include "NvrNet/Wire/RecordingListingDTO.hpp"

#include "Platform/Time/Iso8601.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wire_testing::decodeFailure;
using wire_testing::json;

// Dereferences the parse result unchecked, so it is only called with texts known to parse.
platform::Date at(std::string_view text) {
    return *platform::parseInternetDateTime(text);
}

// The id is spliced in raw rather than quoted, so cases can pass number tokens such as -1 or 1.5.
// `extra` is appended after `imagesCount`, which lets a case add a second `sizeBytes` key.
std::string file(std::string_view id, std::string_view start, std::string_view end, std::string_view extra = {}) {
    return R"({"id":)" + std::string(id) + R"(,"startTime":")" + std::string(start) + R"(","endTime":")" +
           std::string(end) + R"(","sizeBytes":100,"durationMs":1500,"imagesCount":30)" + std::string(extra) + "}";
}

TEST(RecordingListingDTOTest, SegmentsTakeEitherDateFormAndDropTheRest) {
    // Five segments go in and two stay. An empty start, a date-only start and an unparsable end
    // each drop their segment. The first and last segments are kept.
    const auto dto = nvr::videoInfoResponseDTOFromJson(json(R"({"ver":"1","segments":[
        {"start":"2024-05-01T10:00:00.500Z","end":"2024-05-01T10:05:00Z"},
        {"start":"","end":"2024-05-01T10:05:00Z"},
        {"start":"2024-05-01","end":"2024-05-01T10:05:00Z"},
        {"start":"2024-05-01T11:00:00+02:00","end":"bad"},
        {"start":"2024-05-01T12:00:00Z","end":"2024-05-01T11:00:00.000Z"}]})"));
    const auto blocks = dto.toDomain();
    ASSERT_EQ(blocks.size(), 2u);
    // The ".500" fraction survives and compares equal to the ".5" form.
    EXPECT_EQ(blocks[0].start, at("2024-05-01T10:00:00.5Z"));
    EXPECT_EQ(blocks[0].end, at("2024-05-01T10:05:00Z"));
    EXPECT_EQ(blocks[1].start, at("2024-05-01T12:00:00Z")); // nothing checks the order of start and end
    EXPECT_EQ(blocks[1].end, at("2024-05-01T11:00:00Z"));
}

TEST(RecordingListingDTOTest, TheSameSpanReadTwiceGivesBlocksWithDifferentIds) {
    const auto dto = nvr::videoInfoResponseDTOFromJson(
        json(R"({"ver":"1","segments":[{"start":"2024-05-01T10:00:00Z","end":"2024-05-01T10:05:00Z"}]})"));
    const auto a = dto.toDomain();
    const auto b = dto.toDomain();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].start, b[0].start);
    EXPECT_EQ(a[0].end, b[0].end);
    EXPECT_NE(a[0].id, b[0].id);
}

TEST(RecordingListingDTOTest, FilesComeBackReversedWithoutUnparsableOnes) {
    const auto text = R"({"ver":"2","files":[)" + file("1", "2024-05-01T10:00:00Z", "2024-05-01T10:01:00Z") + "," +
                      file("2", "2024-05-01T10:01:00Z", "never") + "," +
                      file("18446744073709551615", "2024-05-01T10:02:00.250Z", "2024-05-01T10:03:00Z") + "]}";
    const auto files = nvr::recFilesResponseDTOFromJson(json(text)).toDomain();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].id, UINT64_MAX);
    EXPECT_EQ(files[0].startTime, at("2024-05-01T10:02:00.25Z"));
    EXPECT_EQ(files[1].id, 1u);
    EXPECT_EQ(files[1].sizeBytes, 100);
    EXPECT_EQ(files[1].imagesCount, 30);
    // `durationMs` 1500 converts to a duration of 1.5 seconds.
    EXPECT_EQ(files[1].duration(), 1.5);
    // An empty `ver` text is still accepted; only its type and presence are checked.
    EXPECT_TRUE(nvr::recFilesResponseDTOFromJson(json(R"({"ver":"","files":[]})")).toDomain().empty());
    EXPECT_TRUE(nvr::videoInfoResponseDTOFromJson(json(R"({"ver":"","segments":[]})")).toDomain().empty());
}

TEST(RecordingListingDTOTest, BadRepliesFailWithThePathOfTheBadValue) {
    struct Case {
        std::string body;
        std::string path;
    };
    // `ver` must be present and a string. `-1` and `1.5` fail on `id` before the bogus dates are
    // looked at. A file holding only an id reports `startTime`, the first missing key. A reply
    // without `files` fails at `files`.
    const std::vector<Case> cases{
        {R"({"files":[]})", "ver"},
        {R"({"ver":1,"files":[]})", "ver"},
        {R"({"ver":"1","files":[)" + file("-1", "a", "b") + "]}", "files[0].id"},
        {R"({"ver":"1","files":[)" + file("1", "a", "b", R"(,"sizeBytes":"100")") + "]}", "files[0].sizeBytes"},
        {R"({"ver":"1","files":[)" + file("1.5", "a", "b") + "]}", "files[0].id"},
        {R"({"ver":"1","files":[{"id":1}]})", "files[0].startTime"},
        {R"({"ver":"1"})", "files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::recFilesResponseDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
    auto error = decodeFailure(R"({"segments":[]})", nvr::videoInfoResponseDTOFromJson);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "ver");
    // A segment with a start but no end reports the missing `end` key.
    error = decodeFailure(R"({"ver":"1","segments":[{"start":"a"}]})", nvr::videoInfoResponseDTOFromJson);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "segments[0].end");
}

} // namespace
