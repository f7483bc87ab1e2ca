/*
 * Tests the PTZ command names and the JSON form of PTZ presets. Each command must round-trip
 * through a raw string that exactly matches its case name. A preset must decode only from the
 * capitalised string keys "Id" and "Name". Other keys are ignored and are not written back. Each
 * bad input must throw a JsonDecodeError of a specific kind.
 */
#include "NvrAPI/PTZCommand.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <vector>

using namespace nvr;

TEST(PTZCommandTest, RawValueIsTheExactCaseName) {
    // There are twelve commands, listed from continuousUp to continuousStop, and the loop below
    // round-trips every one.
    ASSERT_EQ(allPTZCommands.size(), 12u);
    EXPECT_EQ(allPTZCommands.front(), PTZCommand::continuousUp);
    EXPECT_EQ(allPTZCommands.back(), PTZCommand::continuousStop);
    for (auto command : allPTZCommands) {
        SCOPED_TRACE(std::string(rawValue(command)));
        EXPECT_EQ(ptzCommandFromRaw(rawValue(command)), command);
    }
    EXPECT_EQ(rawValue(PTZCommand::continuousDownRight), "continuousDownRight");
    EXPECT_EQ(ptzCommandFromRaw("continuousStop"), PTZCommand::continuousStop);
    // Matching is exact: a different case, a shorter word, an empty string or a trailing space all
    // yield no command.
    for (const char* text : {"ContinuousStop", "stop", "", "continuousStop ", "continuousstop"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ptzCommandFromRaw(text).has_value());
    }
}

TEST(PTZPresetTest, DecodesTheCapitalisedTextKeysOnly) {
    const auto preset = ptzPresetFromJson(boost::json::parse(R"({"Id":"3","Name":"Gate","Extra":1})"));
    EXPECT_EQ(preset, (PTZPreset{"3", "Gate"}));
    EXPECT_EQ(boost::json::serialize(toJson(preset)), R"({"Id":"3","Name":"Gate"})");

    struct Case {
        const char* json;
        platform::JsonDecodeError::Kind kind;
    };
    // Lower-case keys count as missing (keyNotFound). A numeric Id is typeMismatch. A null Name is
    // valueNotFound rather than typeMismatch.
    const std::vector<Case> failures{
        {R"({"id":"3","name":"Gate"})", platform::JsonDecodeError::Kind::keyNotFound},
        {R"({"Id":3,"Name":"Gate"})", platform::JsonDecodeError::Kind::typeMismatch},
        {R"({"Id":"3"})", platform::JsonDecodeError::Kind::keyNotFound},
        {R"({"Id":"3","Name":null})", platform::JsonDecodeError::Kind::valueNotFound},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.json);
        try {
            ptzPresetFromJson(boost::json::parse(c.json));
            // This line runs only if decoding did not throw, which counts as a failure.
            ADD_FAILURE() << "decoded";
        } catch (const platform::JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
}
