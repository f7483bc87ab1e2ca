/*
 * Tests decodeDaemonSystemInfo, which turns a getSystem reply body into DaemonSystemInfo, and the
 * text forms of BindScope. Only httpsPort is required. The other keys are read tolerantly, falling
 * back to no HTTP port, BindScope::all and an empty address list when missing or unreadable. A
 * body that is not one JSON object, or that lacks a usable httpsPort, fails with a
 * malformedResponse DaemonDecodeError and a fixed message. Equality and the exact-text BindScope
 * mapping are tested separately.
 */
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/DaemonDecodeError.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <gtest/gtest.h>

namespace {

using nvr::BindScope;
using nvr::DaemonDecodeError;
using nvr::DaemonSystemInfo;

TEST(DaemonSystemInfoTest, RepliesAreReadTolerantly) {
    struct Case {
        const char* name;
        const char* body;
        DaemonSystemInfo expected;
    };
    // Ports accept JSON integers, integral floats such as 8443.0, and texts with an optional sign,
    // so "-1" is read as -1. A bad bindScope, including "Loopback" in other case, falls back to
    // all. An address list holding any non-text element is dropped whole rather than filtered, so
    // ["a",2] gives an empty list. White space around the document is allowed.
    const std::vector<Case> cases{
        {"only the HTTPS port", R"({"httpsPort":8443})", {8443, std::nullopt, BindScope::all, {}}},
        {"ports as texts", R"({"httpsPort":"8443","httpPort":"8080"})", {8443, 8080, BindScope::all, {}}},
        {"signed port texts", R"({"httpsPort":"+8443","httpPort":"-1"})", {8443, -1, BindScope::all, {}}},
        {"everything",
         R"({"httpsPort":12543,"httpPort":12544,"bindScope":"loopback","addresses":["10.0.0.2","mac.local"]})",
         {12543, 12544, BindScope::loopback, {"10.0.0.2", "mac.local"}}},
        {"an integral float port", R"({"httpsPort":8443.0})", {8443, std::nullopt, BindScope::all, {}}},
        {"unreadable HTTP port", R"({"httpsPort":1,"httpPort":"80a"})", {1, std::nullopt, BindScope::all, {}}},
        {"HTTP port as true", R"({"httpsPort":1,"httpPort":true})", {1, std::nullopt, BindScope::all, {}}},
        {"scope all", R"({"httpsPort":1,"bindScope":"all"})", {1, std::nullopt, BindScope::all, {}}},
        {"scope Loopback", R"({"httpsPort":1,"bindScope":"Loopback"})", {1, std::nullopt, BindScope::all, {}}},
        {"scope number", R"({"httpsPort":1,"bindScope":1})", {1, std::nullopt, BindScope::all, {}}},
        {"scope null", R"({"httpsPort":1,"bindScope":null})", {1, std::nullopt, BindScope::all, {}}},
        {"addresses as text", R"({"httpsPort":1,"addresses":"10.0.0.2"})", {1, std::nullopt, BindScope::all, {}}},
        {"addresses with a number", R"({"httpsPort":1,"addresses":["a",2]})", {1, std::nullopt, BindScope::all, {}}},
        {"empty addresses", R"({"httpsPort":1,"addresses":[]})", {1, std::nullopt, BindScope::all, {}}},
        {"white space around", " \n{\"httpsPort\":1}\n ", {1, std::nullopt, BindScope::all, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nvr::decodeDaemonSystemInfo(std::string_view(c.body)), c.expected);
    }
}

TEST(DaemonSystemInfoTest, UnusableRepliesFailWithTheirMessage) {
    struct Case {
        const char* name;
        std::string body;
        std::string messagePrefix;
    };
    // There are two message forms. A missing or unusable httpsPort gives exactly this text. A body
    // that does not decode gives this prefix, followed by the decoder's own description.
    const std::string missing = "getSystem: missing httpsPort";
    const std::string undecodable = "getSystem decode failed: ";
    // The httpsPort cases mirror the tolerant HTTP-port cases but fail instead of falling back.
    // Texts that are not whole integers, fractions, true, null and 2^63 as text all count as
    // missing. Bodies that are not one well-formed JSON object, including two objects back to back
    // and invalid UTF-8, give the undecodable form.
    const std::vector<Case> cases{
        {"https port abc", R"({"httpsPort":"abc"})", missing},
        {"https port empty text", R"({"httpsPort":""})", missing},
        {"https port true", R"({"httpsPort":true})", missing},
        {"https port null", R"({"httpsPort":null})", missing},
        {"https port fractional", R"({"httpsPort":8443.5})", missing},
        {"https port beyond 64 bits", R"({"httpsPort":"9223372036854775808"})", missing},
        {"only the HTTP port", R"({"httpPort":80})", missing},
        {"empty object", "{}", missing},
        {"top-level list", R"([{"httpsPort":8443}])", undecodable},
        {"not JSON", "<html>", undecodable},
        {"truncated", R"({"httpsPort":84)", undecodable},
        {"empty body", "", undecodable},
        {"two documents", R"({"httpsPort":1}{"httpsPort":2})", undecodable},
        {"invalid UTF-8", "{\"httpsPort\":1,\"x\":\"\xff\"}", undecodable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            nvr::decodeDaemonSystemInfo(std::string_view(c.body));
            ADD_FAILURE() << "decoded";
        } catch (const DaemonDecodeError& e) {
            EXPECT_EQ(e.kind(), DaemonDecodeError::Kind::malformedResponse);
            if (c.messagePrefix == missing) {
                EXPECT_EQ(e.message(), missing);
            } else {
                // rfind with start position 0 can only match at 0, so this checks that the message
                // starts with the prefix.
                EXPECT_EQ(e.message().rfind(undecodable, 0), 0u) << e.message();
                EXPECT_GT(e.message().size(), undecodable.size()) << "the decoder's own description follows";
            }
            // debugDescription is the kind name followed by the message in quotes inside
            // parentheses.
            EXPECT_EQ(e.debugDescription(), "malformedResponse(\"" + e.message() + "\")");
        }
    }
}

TEST(DaemonSystemInfoTest, BytesOverloadReadsTheSameReply) {
    const std::string body = R"({"httpsPort":8443,"addresses":["a"]})";
    // The same reply given as raw bytes must decode to the same value as through the text
    // overload.
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    EXPECT_EQ(nvr::decodeDaemonSystemInfo(std::span<const std::uint8_t>(bytes)),
              (DaemonSystemInfo{8443, std::nullopt, BindScope::all, {"a"}}));
}

TEST(DaemonSystemInfoTest, EqualityCoversEveryFieldAndAddressOrder) {
    // Each inequality changes one field from base, and one changes only the address order, so
    // every field counts and addresses compare in order.
    const DaemonSystemInfo base{8443, 8080, BindScope::all, {"a", "b"}};
    EXPECT_EQ(base, (DaemonSystemInfo{8443, 8080, BindScope::all, {"a", "b"}}));
    EXPECT_NE(base, (DaemonSystemInfo{8443, 8080, BindScope::all, {"b", "a"}}));
    EXPECT_NE(base, (DaemonSystemInfo{8443, std::nullopt, BindScope::all, {"a", "b"}}));
    EXPECT_NE(base, (DaemonSystemInfo{8443, 8080, BindScope::loopback, {"a", "b"}}));
    EXPECT_NE(base, (DaemonSystemInfo{443, 8080, BindScope::all, {"a", "b"}}));
}

TEST(BindScopeTest, RawTextsAreExactBothWays) {
    struct Case {
        std::string text;
        std::optional<BindScope> scope;
    };
    // Matching is exact: other case, a trailing space and the empty text all map to no scope.
    for (const auto& c : std::vector<Case>{{"all", BindScope::all},
                                           {"loopback", BindScope::loopback},
                                           {"Loopback", std::nullopt},
                                           {"ALL", std::nullopt},
                                           {"loopback ", std::nullopt},
                                           {"", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nvr::bindScopeFromRawValue(c.text), c.scope);
        if (c.scope) {
            EXPECT_EQ(nvr::rawValue(*c.scope), c.text);
            // For a known scope, the raw value, the JSON form and the JSON decode all agree in
            // both directions.
            EXPECT_EQ(nvr::toJson(*c.scope), boost::json::value(c.text));
            EXPECT_EQ(nvr::bindScopeFromJson(boost::json::value(c.text)), *c.scope);
        } else {
            // Text that maps to no scope makes the JSON decoder throw, unlike the system-info
            // reply, which falls back to all.
            EXPECT_THROW(nvr::bindScopeFromJson(boost::json::value(c.text)), platform::JsonDecodeError);
        }
    }
    // Non-text JSON, such as a number or null, is rejected as well.
    EXPECT_THROW(nvr::bindScopeFromJson(boost::json::value(1)), platform::JsonDecodeError);
    EXPECT_THROW(nvr::bindScopeFromJson(boost::json::value(nullptr)), platform::JsonDecodeError);
}

} // namespace
