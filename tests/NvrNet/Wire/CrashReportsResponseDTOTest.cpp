/*
 * Tests decoding of the crash-reports reply. Its crashes array is required, while truncated,
 * totalFound and consoleUser are optional. Valid bodies are built by serializing
 * CrashReportSummary values, so each summary makes a round trip through toJson and the decoder.
 * The cases check defaults, member values and order, and that a wrong JSON kind anywhere, even
 * inside one summary, fails the whole reply with a path to the bad member.
 */
#include "NvrNet/Wire/CrashReportsResponseDTO.hpp"

#include "Platform/Json/JsonText.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvr::CrashReportsResponseDTO;
using wire_testing::decodeFailure;
using wire_testing::json;

// Sets only processName, sourceFile and a one-line backtrace, so the decoder must accept every
// other summary member at its default.
std::string summary(std::string_view processName) {
    nvr::CrashReportSummary s;
    s.processName = processName;
    s.sourceFile = std::string(processName) + ".ips";
    s.crashedThreadBacktrace = {"0 main"};
    return platform::serializeJson(toJson(s));
}

TEST(CrashReportsResponseDTOTest, OptionalMembersDefaultWhenMissingOrNull) {
    // A missing member and a null member both compare equal to a default-constructed reply.
    for (auto body : {R"({"crashes":[]})", R"({"crashes":[],"truncated":null,"totalFound":null,"consoleUser":null})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(nvr::crashReportsResponseDTOFromJson(json(body)), CrashReportsResponseDTO{});
    }
}

TEST(CrashReportsResponseDTOTest, ReadsEveryMemberInOrder) {
    const auto dto =
        nvr::crashReportsResponseDTOFromJson(json(R"({"crashes":[)" + summary("vtnvr") + "," + summary("helper") +
                                                  R"(],"consoleUser":"ann","truncated":true,"totalFound":40})"));
    ASSERT_EQ(dto.crashes.size(), 2u);
    EXPECT_EQ(dto.crashes[0].processName, "vtnvr");
    EXPECT_EQ(dto.crashes[1].processName, "helper");
    EXPECT_EQ(dto.consoleUser, "ann");
    EXPECT_TRUE(dto.truncated);
    EXPECT_EQ(dto.totalFound, 40);
}

TEST(CrashReportsResponseDTOTest, WrongKindsAndBadReportsFailTheWholeReply) {
    struct Case {
        std::string body;
        std::string path;
    };
    // Kinds are strict: truncated must be a JSON bool and totalFound an integer, so "false", "3"
    // and 2.5 all fail. A second summary holding only processName fails at its appVersion.
    const std::vector<Case> cases{
        {R"({})", "crashes"},
        {R"({"crashes":null})", "crashes"},
        {R"({"crashes":{}})", "crashes"},
        {R"({"crashes":[],"truncated":"false"})", "truncated"},
        {R"({"crashes":[],"totalFound":"3"})", "totalFound"},
        {R"({"crashes":[],"totalFound":2.5})", "totalFound"},
        {R"({"crashes":[],"consoleUser":1})", "consoleUser"},
        {R"({"crashes":[)" + summary("a") + R"(,{"processName":"b"}]})", "crashes[1].appVersion"},
        {R"([])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::crashReportsResponseDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

} // namespace
