/*
 * Checks how the operation-status record is decoded from JSON text, using one table of accepted
 * objects with the record each must yield and one table of inputs that must throw a JSON decode
 * error. The success value is a string, and it counts as true only when it equals "true" in any
 * mix of letter case, with no blanks and no other spellings. Message and reason default to empty
 * when absent or null, and otherwise pass through byte for byte. The id comes from "id", or from
 * "Id" when "id" is absent or null, and an empty text id is still an id.
 */
#include "NvrNet/Wire/OperationStatusDTO.hpp"

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using nvr::OperationStatusDTO;

// Parses the text and decodes the parsed value in one step, so each case goes through the same two
// calls a real reply would.
OperationStatusDTO decode(const std::string& text) {
    return nvr::operationStatusDTOFromJson(platform::parseJson(text));
}

struct DecodeCase {
    std::string name;
    std::string json;
    // Aggregate order is success, message, reason, id, as the cases below show, for example
    // {false, " a ", "b\nc", nullopt}.
    OperationStatusDTO expected;
};

TEST(OperationStatusDTOTest, DecodesSuccessTextMessagesAndId) {
    const std::vector<DecodeCase> cases = {
        {"True alone", R"({"success":"True"})", {true, "", "", std::nullopt}},
        {"true in mixed case", R"({"success":"tRuE"})", {true, "", "", std::nullopt}},
        {"false with a message",
         R"({"success":"false","message":"Disk is busy."})",
         {false, "Disk is busy.", "", std::nullopt}},
        {"1 is not true", R"({"success":"1"})", {false, "", "", std::nullopt}},
        {"yes is not true", R"({"success":"yes"})", {false, "", "", std::nullopt}},
        {"empty text is not true", R"({"success":""})", {false, "", "", std::nullopt}},
        {"true with blanks is not true", R"({"success":" true"})", {false, "", "", std::nullopt}},
        {"null message and reason", R"({"success":"true","message":null,"reason":null})", {true, "", "", std::nullopt}},
        {"message and reason kept unchanged",
         R"({"success":"false","message":" a ","reason":"b\nc"})",
         {false, " a ", "b\nc", std::nullopt}},
        {"id preferred over Id", R"({"success":"true","id":"5","Id":"17"})", {true, "", "", "5"}},
        {"null id falls back to Id", R"({"success":"true","id":null,"Id":"17"})", {true, "", "", "17"}},
        {"Id alone", R"({"success":"true","Id":"17"})", {true, "", "", "17"}},
        {"empty id is kept", R"({"success":"true","id":""})", {true, "", "", ""}},
        {"unknown keys ignored", R"({"success":"true","ID":7,"extra":[1]})", {true, "", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT, so the trace tags any failure with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.json), c.expected);
    }
}

// A value of the wrong JSON type throws even for fields that accept null or absence. A numeric
// "Id" fails even when a valid text "id" would be chosen over it, so both keys are type-checked.
TEST(OperationStatusDTOTest, RejectsWrongTypesAndMissingSuccess) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Boolean success", R"({"success":true})"},
        {"missing success", R"({"message":"m"})"},
        {"null success", R"({"success":null})"},
        {"numeric id", R"({"success":"true","id":17})"},
        {"numeric Id beside a text id", R"({"success":"true","id":"5","Id":17})"},
        {"numeric message", R"({"success":"true","message":1})"},
        {"Boolean reason", R"({"success":"true","reason":false})"},
        {"array", R"([{"success":"true"}])"},
        {"text", R"("true")"},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decode(json), platform::JsonDecodeError);
    }
}

} // namespace
