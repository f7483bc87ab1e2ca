/*
 * Tests ScheduleValue. It covers the uniform 168-character masks and the two default schedules,
 * which use ids 1 and 2. It also checks how a 64-bit id is split into nvrId, the upper 32 bits,
 * and remoteId, the lower 32 bits. The JSON tests check that encoding writes exactly seven keys
 * and that decoding round-trips. Decoding ignores extra keys but rejects missing keys, nulls,
 * wrong types and an nvrId that does not fit in 32 bits. The sample helper gives the encoding
 * tests one fixed value, and each case alters one key of its JSON.
 */
#include "NvrAPI/ScheduleValue.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace nvr;
using platform::JsonDecodeError;

namespace {

// The id (3 << 32) + 9 gives nvrId 3 and remoteId 9. The mask is 24 '0's followed by 144 '1's, 168
// characters in all.
ScheduleValue sample() {
    return ScheduleValue((std::int64_t{3} << 32) + 9, "Weekdays", std::string(24, '0') + std::string(144, '1'),
                         {"Porch", "Garage"}, true, {5, 6});
}

} // namespace

TEST(ScheduleValueTest, UniformMasksAre168HoursLong) {
    // The uniform masks are 168 characters long, one character per hour of a 7-day week.
    EXPECT_EQ(ScheduleValue::alwaysString, std::string(168, '1'));
    EXPECT_EQ(ScheduleValue::neverString, std::string(168, '0'));
    EXPECT_EQ(ScheduleValue::alwaysId, 1);
    EXPECT_EQ(ScheduleValue::neverId, 2);
}

TEST(ScheduleValueTest, DefaultSchedulesAreAlwaysThenNeverOnNvrZero) {
    auto schedules = ScheduleValue::defaultSchedules();
    ASSERT_EQ(schedules.size(), 2u);
    // The defaults use the alwaysId and neverId values checked above, with no cameras, no
    // children, and isOptional false.
    EXPECT_EQ(schedules[0], ScheduleValue(1, "Always", ScheduleValue::alwaysString, {}, false, {}));
    EXPECT_EQ(schedules[1], ScheduleValue(2, "Never", ScheduleValue::neverString, {}, false, {}));
    EXPECT_EQ(schedules[0].nvrId, 0);
    EXPECT_EQ(schedules[1].nvrId, 0);
    // Each call returns equal values, so the defaults do not depend on earlier calls.
    EXPECT_EQ(ScheduleValue::defaultSchedules(), schedules);
}

TEST(ScheduleValueTest, IdentifierHalves) {
    struct Case {
        std::int64_t id;
        std::int32_t nvrId, remoteId;
    };
    // (4 << 32) - 1 is 3 * 2^32 + 0xFFFFFFFF, so nvrId is 3 and remoteId is -1. For -1 every bit
    // is set, so both halves read as -1.
    const Case cases[]{
        {(std::int64_t{3} << 32) + 9, 3, 9},
        {(std::int64_t{4} << 32) - 1, 3, -1},
        {-1, -1, -1},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ScheduleValue schedule(c.id, "", "", {}, false, {});
        EXPECT_EQ(schedule.nvrId, c.nvrId);
        EXPECT_EQ(schedule.remoteId(), c.remoteId);
    }
}

TEST(ScheduleValueTest, MasksAreCarriedUncheckedAndEqualityIsOrdered) {
    // No length or character check is made. Empty, non-binary and over-long masks are stored and
    // survive a JSON round-trip unchanged.
    for (const std::string& mask : std::vector<std::string>{"", "1", "x", std::string(200, '1')}) {
        ScheduleValue schedule(1, "odd", mask, {}, false, {});
        EXPECT_EQ(schedule.scheduleString, mask);
        EXPECT_EQ(scheduleValueFromJson(toJson(schedule)).scheduleString, mask);
    }
    auto reordered = sample();
    std::swap(reordered.cameraNames[0], reordered.cameraNames[1]);
    EXPECT_NE(reordered, sample());
    auto otherChildren = sample();
    // The same children in a different order count as different, and so do reordered camera names.
    otherChildren.children = {6, 5};
    EXPECT_NE(otherChildren, sample());
}

TEST(ScheduleValueTest, JsonHasExactlyTheSevenKeysAndRoundTrips) {
    auto json = toJson(sample());
    const auto& object = json.as_object();
    EXPECT_EQ(object.size(), 7u);
    // id keeps the full 64-bit value, and nvrId is written as a separate key holding only its
    // upper half.
    EXPECT_EQ(object.at("id"), boost::json::value((std::int64_t{3} << 32) + 9));
    EXPECT_EQ(object.at("nvrId"), boost::json::value(3));
    EXPECT_EQ(object.at("cameraNames"), boost::json::parse(R"(["Porch","Garage"])"));
    EXPECT_EQ(object.at("isOptional"), boost::json::value(true));
    EXPECT_EQ(object.at("children"), boost::json::parse("[5,6]"));
    EXPECT_EQ(scheduleValueFromJson(json), sample());

    auto withExtra = json;
    withExtra.as_object()["colour"] = "blue";
    // A key the decoder does not know is ignored, so the result still equals sample().
    EXPECT_EQ(scheduleValueFromJson(withExtra), sample());
}

TEST(ScheduleValueTest, JsonDecodingIsStrict) {
    struct Case {
        const char* what;
        const char* key;
        boost::json::value replacement; // null object member means "remove the key"
        bool remove;
        JsonDecodeError::Kind kind;
    };
    // A removed key gives keyNotFound and a null value gives valueNotFound. An nvrId of 2^32 gives
    // dataCorrupted, because it is outside the 32-bit range. A value or array element of the wrong
    // JSON type gives typeMismatch.
    const std::vector<Case> cases{
        {"no children", "children", nullptr, true, JsonDecodeError::Kind::keyNotFound},
        {"no nvrId", "nvrId", nullptr, true, JsonDecodeError::Kind::keyNotFound},
        {"no cameraNames", "cameraNames", nullptr, true, JsonDecodeError::Kind::keyNotFound},
        {"null name", "name", nullptr, false, JsonDecodeError::Kind::valueNotFound},
        {"nvrId beyond 32 bits", "nvrId", std::int64_t{1} << 32, false, JsonDecodeError::Kind::dataCorrupted},
        {"isOptional as number", "isOptional", 1, false, JsonDecodeError::Kind::typeMismatch},
        {"children of texts", "children", boost::json::array{"5"}, false, JsonDecodeError::Kind::typeMismatch},
        {"cameraNames of numbers", "cameraNames", boost::json::array{1}, false, JsonDecodeError::Kind::typeMismatch},
        {"id as text", "id", "1", false, JsonDecodeError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto json = toJson(sample());
        if (c.remove)
            json.as_object().erase(c.key);
        else
            json.as_object()[c.key] = c.replacement;
        try {
            scheduleValueFromJson(json);
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            // rfind(key, 0) == 0 checks that the error path starts with the key that was broken.
            EXPECT_EQ(e.path().rfind(c.key, 0), 0u) << e.what();
        }
    }
}
