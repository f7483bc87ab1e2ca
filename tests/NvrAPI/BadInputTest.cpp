// The nastiest inputs through the Storage Server's settings and status readers: a settings reply fails
// with the error its user sees or reads as the one sound value; a status document fails with a decode error
// that names the value, and the figures derived from a sound one stay within 64 bits.
#include "NvrAPI/DaemonDecodeError.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include "support/BadJson.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::hugeJsonBytes;
using testing_support::hugeJsonString;

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// Every settings reply here either decodes to exactly the expected value or throws
// `DaemonDecodeError`. Any other exception escapes the loop and fails the test.
TEST(BadDaemonSettingsTest, FailAsMalformedResponseOrReadSoundly) {
    struct Case {
        std::string name;
        std::string body;
        std::optional<nvr::DaemonSystemInfo> expected; // nullopt: malformedResponse
    };
    // Builds a settings body with only the HTTPS port and a single address varied. The port is
    // spliced in raw, so a quoted number can be tested too.
    auto settings = [](std::string httpsPort, std::string address = R"("10.0.0.2")") {
        return R"({"httpsPort":)" + httpsPort + R"(,"bindScope":"loopback","addresses":[)" + address + "]}";
    };
    auto info = [](std::int64_t httpsPort, std::vector<std::string> addresses) {
        return nvr::DaemonSystemInfo{httpsPort, std::nullopt, nvr::BindScope::loopback, std::move(addresses)};
    };
    // In the repeated-key case there is no `addresses` key, and it still reads, with an empty
    // address list.
    const std::vector<Case> cases = {
        {"100 MB reply", settings("443", hugeJsonString(hugeJsonBytes)), info(443, {std::string(hugeJsonBytes, 'a')})},
        {"nesting beyond the cap", R"({"httpsPort":443,"addresses":)" + testing_support::tooDeepJson() + "}",
         std::nullopt},
        {"a key repeated: the last one counts", R"({"httpsPort":1,"httpsPort":443,"bindScope":"loopback"})",
         info(443, {})},
        {"Int64 at its upper edge", settings("9223372036854775807"), info(int64Max, {"10.0.0.2"})},
        {"Int64 at its lower edge", settings("-9223372036854775808"), info(int64Min, {"10.0.0.2"})},
        {"Int64 one past its upper edge", settings("9223372036854775808"), std::nullopt},
        {"Int64 text one past its upper edge", settings(R"("9223372036854775808")"), std::nullopt},
        {"Int64 far below its lower edge", settings("-1e19"), std::nullopt},
        {"invalid UTF-8 in a string", settings("443", std::string(testing_support::invalidUtf8String)), std::nullopt},
        {"a lone UTF-16 surrogate", settings("443", std::string(testing_support::loneSurrogateString)), std::nullopt},
        {"an escaped NUL is kept", settings("443", std::string(testing_support::escapedNulString)),
         info(443, {std::string("a\0b", 3)})},
        {"a raw NUL byte in a string", settings("443", std::string(testing_support::rawNulString)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_TRUE(nvr::decodeDaemonSystemInfo(c.body) == *c.expected);
            continue;
        }
        // Every failing case must give the same user-facing message, whatever the cause: depth,
        // range, encoding or a raw NUL.
        try {
            (void)nvr::decodeDaemonSystemInfo(c.body);
            ADD_FAILURE() << "the reply was accepted";
        } catch (const nvr::DaemonDecodeError& error) {
            EXPECT_EQ(error.userMessage(), "The operation couldn't be completed. (NvrAPI.DaemonDecodeError error 0.)");
        }
    }
}

// In these cases, failures caught at parse time (too deep, bad UTF-8, a lone surrogate, a raw NUL)
// expect an empty error path. Numbers out of range expect the path of the value, such as
// `disks[0].capacityBytes`.
TEST(BadDaemonStatusTest, FailWithTheValueNamedOrReadSoundly) {
    struct Case {
        std::string name;
        std::string document;
        std::optional<std::string> errorPath; // where the decode error points; nullopt: the document reads
    };
    // The same capacity text is used for `bytesStored` as well, so one edge value tests both
    // fields.
    auto disk = [](std::string capacity, std::string label = R"("A")") {
        return R"({"id":"a","label":)" + label + R"(,"mountPath":"/a","capacityBytes":)" + capacity +
               R"(,"freeBytes":0,"isEnabled":true,"isAvailable":true,"bytesStored":)" + capacity + "}";
    };
    auto status = [](std::string disks) { return R"({"version":"1","disks":[)" + disks + "]}"; };
    const std::vector<Case> cases = {
        {"100 MB document", status(disk("1", hugeJsonString(hugeJsonBytes))), std::nullopt},
        {"nesting beyond the cap", status(testing_support::tooDeepJson()), ""},
        {"a key repeated", R"({"version":"1","version":"2"})", std::nullopt},
        {"Int64 at its edges, summed", status(disk("9223372036854775807") + "," + disk("9223372036854775807")),
         std::nullopt},
        {"Int64 one past its upper edge", status(disk("9223372036854775808")), "disks[0].capacityBytes"},
        {"Int64 far below its lower edge", status(disk("-1e19")), "disks[0].capacityBytes"},
        {"invalid UTF-8 in a string", status(disk("1", std::string(testing_support::invalidUtf8String))), ""},
        {"a lone UTF-16 surrogate", status(disk("1", std::string(testing_support::loneSurrogateString))), ""},
        {"an escaped NUL is kept", status(disk("1", std::string(testing_support::escapedNulString))), std::nullopt},
        {"a raw NUL byte in a string", status(disk("1", std::string(testing_support::rawNulString))), ""},
    };
    // Only `JsonDecodeError` is caught. If a document that should fail is accepted, `ASSERT_FALSE`
    // stops the case; if a document that should read throws, `ASSERT_TRUE` stops it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            auto decoded = nvr::daemonStatusFromJson(platform::parseJson(c.document));
            ASSERT_FALSE(c.errorPath) << "the document was accepted";
            if (decoded.disks) {
                // Figures over disks at the 64-bit edge saturate instead of wrapping.
                EXPECT_GE(*decoded.totalBytes(), 0);
                EXPECT_GE(*decoded.usedBytes(), 0);
                EXPECT_TRUE(decoded.formattedSummary());
            }
        } catch (const platform::JsonDecodeError& error) {
            ASSERT_TRUE(c.errorPath) << error.what();
            EXPECT_EQ(error.path(), *c.errorPath);
        }
    }
    // What the readers keep of the odd but sound documents.
    EXPECT_EQ(nvr::daemonStatusFromJson(platform::parseJson(R"({"version":"1","version":"2"})")).version, "2");
    auto nul = nvr::daemonStatusFromJson(platform::parseJson(status(disk("1", R"("a\u0000b")"))));
    EXPECT_EQ(nul.disks->front().label, std::string("a\0b", 3));
    // Two disks of int64Max each would sum to 2^64 - 2. Both the total and the used figure are
    // expected to stop at int64Max instead.
    auto edge = nvr::daemonStatusFromJson(
        platform::parseJson(status(disk("9223372036854775807") + "," + disk("9223372036854775807"))));
    EXPECT_EQ(edge.totalBytes(), int64Max);
    EXPECT_EQ(edge.usedBytes(), int64Max);
}

} // namespace
