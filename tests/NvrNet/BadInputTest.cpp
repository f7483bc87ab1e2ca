// The nastiest inputs through the recorder's reply decoding, the camera type catalogue and the connection
// records kept in the keychain: each fails with the error its user sees, or reads as the one sound value,
// and nothing stored or in use is changed or lost.
#include "NvrNet/Transport/CameraTypesClient.hpp"
#include "NvrNet/Transport/HTTPJSONClient.hpp"
#include "NvrNet/Trust/NVRConnectionRecord.hpp"
#include "NvrNet/Trust/ServerCredentialStore.hpp"
#include "NvrNet/Wire/RecordingListingDTO.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/BadJson.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestHttpServer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace http = platform::http;
using nvr::NVRError;
using nvr::RecFileDTO;
using nvr::RecFilesResponseDTO;
using testing_support::ScriptedReply;
using testing_support::TestHttpServer;

// Every decoding failure below must carry this user-facing text, whatever the bad input was.
constexpr std::string_view decodingErrorText = "The NVR response could not be decoded.";

// A recording listing whose one file has the given members (JSON text after "{").
std::string listing(const std::string& fileMembers) {
    // Wraps the members of one file object in a listing with version "1"; for example
    // listing("\"id\":1") gives {"ver":"1","files":[{"id":1}]}.
    return R"({"ver":"1","files":[{)" + fileMembers + "}]}";
}
// id, size and start are spliced in as raw JSON so a case can put out-of-range numbers or odd
// strings there; this is why the default start carries its own quotes.
std::string file(std::string id, std::string size, std::string start = R"("s")") {
    return R"("id":)" + id + R"(,"startTime":)" + start + R"(,"endTime":"e","sizeBytes":)" + size +
           R"(,"durationMs":1,"imagesCount":2)";
}
// The decoded value that listing(file(id, size, start)) should give, with the fixed endTime "e",
// durationMs 1 and imagesCount 2 written by file.
RecFilesResponseDTO expectedListing(std::uint64_t id, std::int64_t size, std::string start = "s") {
    return RecFilesResponseDTO{"1", {RecFileDTO{id, std::move(start), "e", size, 1, 2}}};
}

struct ReplyCase {
    std::string name;
    std::string body;
    std::optional<RecFilesResponseDTO> expected; // nullopt: the fetch fails with decodingError
};

// The edges: both Int64 limits and the UInt64 maximum decode exactly, while one past either upper
// limit, "-1e19" and a negative id fail instead of wrapping or rounding. An escaped NUL decodes
// into the string, but a raw NUL byte fails.
std::vector<ReplyCase> replyCases() {
    using testing_support::hugeJsonBytes;
    using testing_support::hugeJsonString;
    const auto int64Max = std::numeric_limits<std::int64_t>::max();
    const auto int64Min = std::numeric_limits<std::int64_t>::min();
    // std::string("a\0b", 3) needs its length argument; the C-string constructor would stop at the
    // NUL and give "a".
    return {
        {"100 MB reply", listing(file("1", "2", hugeJsonString(hugeJsonBytes))), std::nullopt},
        {"nesting beyond the cap", R"({"ver":"1","files":)" + testing_support::tooDeepJson() + "}", std::nullopt},
        {"a key repeated: the last one counts", R"({"ver":"1","files":[],"files":[{)" + file("7", "8") + "}]}",
         expectedListing(7, 8)},
        {"Int64 at its upper edge", listing(file("1", "9223372036854775807")), expectedListing(1, int64Max)},
        {"Int64 at its lower edge", listing(file("1", "-9223372036854775808")), expectedListing(1, int64Min)},
        {"UInt64 at its upper edge", listing(file("18446744073709551615", "0")),
         expectedListing(std::numeric_limits<std::uint64_t>::max(), 0)},
        {"Int64 one past its upper edge", listing(file("1", "9223372036854775808")), std::nullopt},
        {"Int64 far below its lower edge", listing(file("1", "-1e19")), std::nullopt},
        {"UInt64 one past its upper edge", listing(file("18446744073709551616", "0")), std::nullopt},
        {"UInt64 below zero", listing(file("-1", "0")), std::nullopt},
        {"invalid UTF-8 in a string", listing(file("1", "2", std::string(testing_support::invalidUtf8String))),
         std::nullopt},
        {"a lone UTF-16 surrogate", listing(file("1", "2", std::string(testing_support::loneSurrogateString))),
         std::nullopt},
        {"an escaped NUL is kept", listing(file("1", "2", std::string(testing_support::escapedNulString))),
         expectedListing(1, 2, std::string("a\0b", 3))},
        {"a raw NUL byte in a string", listing(file("1", "2", std::string(testing_support::rawNulString))),
         std::nullopt},
    };
}

// Members are built in declaration order, so group exists before httpClient is handed it and
// before the server starts. run drives a coroutine to completion on the group, and the catch
// blocks below rely on its errors reaching the caller.
class BadReplyTest : public ::testing::Test {
protected:
    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    platform::EventLoopGroup group{2};
    std::shared_ptr<http::Client> httpClient = std::make_shared<http::Client>(http::ClientConfiguration{}, group);
    TestHttpServer server;
};

TEST_F(BadReplyTest, RecorderRepliesFailAsDecodingErrorOrReadSoundly) {
    nvr::HTTPJSONClient client(httpClient, std::nullopt, std::nullopt, std::nullopt);
    const std::string good = listing(file("3", "4"));
    for (const auto& c : replyCases()) {
        SCOPED_TRACE(c.name);
        server.setDefaultReply(ScriptedReply::text(200, c.body, "application/json"));
        // The lambda builds a fresh request on each call, so the same fetch can run once for the
        // bad reply and once for the good one.
        auto fetch = [&] {
            return client.fetch<RecFilesResponseDTO>(
                client.makeRequest(server.url("/vtnvr/recfiles"), http::Method::get), nvr::recFilesResponseDTOFromJson);
        };
        if (c.expected) {
            EXPECT_EQ(run(fetch()), *c.expected);
        } else {
            // ADD_FAILURE marks the failure but lets the loop continue, so one accepted body does
            // not hide the cases after it.
            try {
                run(fetch());
                ADD_FAILURE() << "the reply was accepted";
            } catch (const NVRError& error) {
                EXPECT_EQ(error.kind(), NVRError::Kind::decodingError) << error.debugDescription();
                EXPECT_EQ(error.userMessage(), decodingErrorText);
            }
        }
        // The client goes on: the next reply reads as usual.
        server.setDefaultReply(ScriptedReply::text(200, good, "application/json"));
        // Getting (3, 4) after every bad reply shows that a failed decode leaves the shared client
        // able to serve the next request.
        EXPECT_EQ(run(fetch()), expectedListing(3, 4));
    }
}

TEST_F(BadReplyTest, CameraTypeCatalogueFailsAsDecodingErrorOrReadsSoundly) {
    using testing_support::hugeJsonString;
    nvr::CameraTypesClient client(group.executor(), httpClient, std::nullopt, std::nullopt, std::nullopt);
    // brandName and modeId are spliced in as raw JSON, so a case can put a number or malformed
    // text where a string belongs.
    auto brands = [](std::string brandName, std::string modeId = R"("acme.rtsp")") {
        return R"({"ver":"7","brands":[{"name":)" + brandName +
               R"(,"models":[{"name":"X1","modes":[{"name":"RTSP","id":)" + modeId + "}]}]}]}";
    };
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> brand; // the one brand read; nullopt: decodingError
    };
    const std::vector<Case> cases = {
        {"100 MB catalogue", brands(hugeJsonString(testing_support::hugeJsonBytes)), std::nullopt},
        {"nesting beyond the cap", R"({"ver":"7","brands":)" + testing_support::tooDeepJson() + "}", std::nullopt},
        {"a key repeated: the last one counts",
         R"({"ver":"7","brands":[],"brands":[{"name":"Acme","models":[{"name":"X1","modes":[{"name":"RTSP","id":"a"}]}]}]})",
         "Acme"},
        {"a number where a name belongs", brands("9223372036854775807"), std::nullopt},
        {"invalid UTF-8 in a name", brands(std::string(testing_support::invalidUtf8String)), std::nullopt},
        {"a lone UTF-16 surrogate", brands(std::string(testing_support::loneSurrogateString)), std::nullopt},
        {"an escaped NUL is kept", brands(std::string(testing_support::escapedNulString)), std::string("a\0b", 3)},
        {"a raw NUL byte in a name", brands(std::string(testing_support::rawNulString)), std::nullopt},
    };
    const std::string url = server.url("/vtnvr/cameratypes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setDefaultReply(ScriptedReply::text(200, c.body, "application/json"));
        if (c.brand) {
            auto result = run(client.fetchCameraBrands(url));
            ASSERT_EQ(result.size(), 1u);
            // The result is keyed by brand name, and with exactly one brand its first entry is the
            // one read.
            EXPECT_EQ(result.begin()->first, *c.brand);
        } else {
            try {
                run(client.fetchCameraBrands(url));
                ADD_FAILURE() << "the catalogue was accepted";
            } catch (const NVRError& error) {
                EXPECT_EQ(error.kind(), NVRError::Kind::decodingError) << error.debugDescription();
                EXPECT_EQ(error.userMessage(), decodingErrorText);
            }
        }
        server.setDefaultReply(ScriptedReply::text(200, brands(R"("Good")"), "application/json"));
        // Finding "Good" after each case shows the catalogue client also recovers from a failed
        // decode.
        EXPECT_EQ(run(client.fetchCameraBrands(url)).count("Good"), 1u);
    }
}

// A keychain comment that is no record reads as none, and the item keeps it byte for byte next to the
// credentials; one that is a record reads as that record.
TEST(BadConnectionRecordTest, KeychainCommentsReadAsNoRecordAndStayAsStored) {
    testing_support::TemporaryDirectory root;
    // The keychain is pointed at a file backend in a fresh directory, and the two failure
    // variables are given nullopt, before shared() is taken.
    testing_support::ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    testing_support::ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    testing_support::ScopedEnvironment failStatus{"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt};
    testing_support::ScopedEnvironment failOperations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt};
    auto& store = nvr::ServerCredentialStore::shared();

    // appName and httpsPort are raw JSON; for example, record(R"("first","appName":"second")")
    // writes appName twice so the decoder sees "second" last.
    auto record = [](std::string appName, std::string httpsPort = "443") {
        return R"({"version":2,"registeredAt":0,"addresses":["10.0.0.2:443"],"appName":)" + appName +
               R"(,"appVersion":"1","computerName":"box","httpsPort":)" + httpsPort + "}";
    };
    struct Case {
        std::string name;
        std::string comment;
        std::optional<std::string> appName; // the record's; nullopt: no record
        // The default matches record's own default port, so only the Int64 edge case needs to set
        // it.
        std::int64_t httpsPort = 443;
    };
    const std::vector<Case> cases = {
        {"100 MB record", record(testing_support::hugeJsonString(testing_support::hugeJsonBytes)),
         std::string(testing_support::hugeJsonBytes, 'a')},
        {"nesting beyond the cap", "{\"version\":" + testing_support::tooDeepJson() + "}", std::nullopt},
        {"a key repeated: the last one counts", record(R"("first","appName":"second")"), "second"},
        {"Int64 at its upper edge", record(R"("a")", "9223372036854775807"), "a",
         std::numeric_limits<std::int64_t>::max()},
        {"Int64 far beyond its upper edge", record(R"("a")", "1e19"), std::nullopt},
        {"invalid UTF-8 in a string", record(std::string(testing_support::invalidUtf8String)), std::nullopt},
        {"a lone UTF-16 surrogate", record(std::string(testing_support::loneSurrogateString)), std::nullopt},
        {"an escaped NUL is kept", record(std::string(testing_support::escapedNulString)), std::string("a\0b", 3)},
        {"a raw NUL byte in a string", record(std::string(testing_support::rawNulString)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case saves over the same account "nvr-1", so the load reads this case's comment
        // and not an earlier one.
        store.save("nvr-1", "admin", "secret", c.comment);
        auto loaded = store.load("nvr-1");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->username, "admin");
        EXPECT_EQ(loaded->password, "secret");
        ASSERT_TRUE(loaded->comment);
        // This uses EXPECT_TRUE on == instead of EXPECT_EQ, so a mismatch does not print both
        // values, which for the 100 MB case would be huge.
        EXPECT_TRUE(*loaded->comment == c.comment) << "the stored comment changed";
        auto decoded = nvr::NVRConnectionRecord::decode(*loaded->comment);
        // A comment that is not a valid record must decode to nothing, and one that is valid must
        // decode, whatever was stored.
        ASSERT_EQ(decoded.has_value(), c.appName.has_value());
        if (decoded) {
            // Compared with == for the same reason as the stored comment: the appName may be 100
            // MB long.
            EXPECT_TRUE(decoded->appName == *c.appName);
            EXPECT_EQ(decoded->httpsPort, c.httpsPort);
        }
    }
}

} // namespace
