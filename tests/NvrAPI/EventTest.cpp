/*
 * Pins the event model to a reference table and to worked values. The first test walks kKinds and
 * allEventTypes index by index, so both must list kinds in the same order, and the count 53
 * appears in two tests. The later tests cover raw-code lookup, begin-kind derivation, the id split
 * in Event, duration and its text, span membership, field-wise equality, overlay rect ids, and
 * EventTrigger bit operations with their JSON form. No test shares state with another.
 */
#include "NvrAPI/Event.hpp"
#include "NvrAPI/EventTriggerJson.hpp"
#include "NvrAPI/EventType.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

using namespace nvr;
using platform::Date;

namespace {

// Each row is one kind. It holds the raw code, the display name, the bit the kind sets in an
// object-detection filter, and the expected answers of isAlarmed, isEndEvent, isAiEvent and
// isAiEndEvent, in that order. For example CatDetected is 3012, "Cat", bit 2, alarmed, not an end,
// AI, not an AI end.
struct KindRow {
    EventType type;
    std::int32_t raw;
    const char* name;
    // Only the Detected object kinds set this, each with one power of two, from 1 for Object to
    // 2048 for Boat. Every Restored kind and every non-AI kind leaves it empty.
    std::optional<std::int32_t> filterBits;
    bool alarmed;
    bool end;
    // In this table ai is true for every kind from 2000 to 3033, Detected and Restored alike.
    // aiEnd is true only for the Restored half of each pair.
    bool ai;
    bool aiEnd;
};

// The recorder's table, row for row.
const std::vector<KindRow> kKinds{
    {EventType::None, 0, "Unknown Event", {}, false, false, false, false},
    {EventType::ConnectionLost, 100, "Disconnected", {}, true, false, false, false},
    {EventType::ConnectionRestored, 101, "Connected", {}, false, true, false, false},
    {EventType::Custom, 103, "Custom Event", {}, false, true, false, false},
    {EventType::Error, 105, "Error", {}, false, true, false, false},
    {EventType::AccessDenied, 106, "Access Denied", {}, true, false, false, false},
    {EventType::AccessRestored, 107, "Access Restored", {}, false, true, false, false},
    {EventType::RecordingFailed, 108, "Recording Failed", {}, true, false, false, false},
    {EventType::RecordingStarted, 109, "Recording Started", {}, false, true, false, false},
    {EventType::UserEventStarted, 200, "User Event", {}, true, false, false, false},
    {EventType::UserEventRestored, 201, "User Event", {}, false, true, false, false},
    {EventType::CameraMotionDetected, 2000, "Camera Motion", {}, true, false, true, false},
    {EventType::CameraMotionRestored, 2001, "Camera Motion", {}, false, true, true, true},
    {EventType::MotionDetected, 3000, "Motion", {}, true, false, true, false},
    {EventType::MotionRestored, 3001, "Motion", {}, false, true, true, true},
    {EventType::FaceDetected, 3002, "Face", {}, true, false, true, false},
    {EventType::FaceRestored, 3003, "Face", {}, false, true, true, true},
    {EventType::ObjectDetected, 3010, "Object", 1, true, false, true, false},
    {EventType::ObjectRestored, 3011, "Object", {}, false, true, true, true},
    {EventType::CatDetected, 3012, "Cat", 2, true, false, true, false},
    {EventType::CatRestored, 3013, "Cat", {}, false, true, true, true},
    {EventType::DogDetected, 3014, "Dog", 4, true, false, true, false},
    {EventType::DogRestored, 3015, "Dog", {}, false, true, true, true},
    {EventType::PersonDetected, 3016, "Person", 8, true, false, true, false},
    {EventType::PersonRestored, 3017, "Person", {}, false, true, true, true},
    {EventType::CarDetected, 3018, "Car", 16, true, false, true, false},
    {EventType::CarRestored, 3019, "Car", {}, false, true, true, true},
    {EventType::BusDetected, 3020, "Bus", 32, true, false, true, false},
    {EventType::BusRestored, 3021, "Bus", {}, false, true, true, true},
    {EventType::BicycleDetected, 3022, "Bicycle", 64, true, false, true, false},
    {EventType::BicycleRestored, 3023, "Bicycle", {}, false, true, true, true},
    {EventType::MotorcycleDetected, 3024, "Motorcycle", 128, true, false, true, false},
    {EventType::MotorcycleRestored, 3025, "Motorcycle", {}, false, true, true, true},
    {EventType::TruckDetected, 3026, "Truck", 256, true, false, true, false},
    {EventType::TruckRestored, 3027, "Truck", {}, false, true, true, true},
    {EventType::AnimalDetected, 3028, "Animal", 512, true, false, true, false},
    {EventType::AnimalRestored, 3029, "Animal", {}, false, true, true, true},
    {EventType::BagDetected, 3030, "Bag", 1024, true, false, true, false},
    {EventType::BagRestored, 3031, "Bag", {}, false, true, true, true},
    {EventType::BoatDetected, 3032, "Boat", 2048, true, false, true, false},
    {EventType::BoatRestored, 3033, "Boat", {}, false, true, true, true},
    {EventType::ConfigurationChangesMin, 4000, "Configuration Changed", {}, false, false, false, false},
    {EventType::CameraAdded, 4001, "Camera Added", {}, false, true, false, false},
    {EventType::CameraUpdated, 4003, "Camera Updated", {}, false, true, false, false},
    {EventType::CameraRemoved, 4005, "Camera Removed", {}, false, true, false, false},
    {EventType::ConfigurationChangesMax, 4999, "Configuration Changed", {}, false, true, false, false},
    {EventType::DiskLost, 5000, "Disk Lost", {}, true, false, false, false},
    {EventType::DiskRestored, 5001, "Disk Restored", {}, false, true, false, false},
    {EventType::DiskAccessDenied, 5002, "Disk Access Denied", {}, true, false, false, false},
    {EventType::DiskCannotAdd, 5003, "Cannot add Disk", {}, false, true, false, false},
    {EventType::DiskAdded, 5005, "Disk Added", {}, false, true, false, false},
    {EventType::DiskRemoved, 5007, "Disk Removed", {}, false, true, false, false},
    {EventType::DiskLast, 5999, "Disk Configuration Changed", {}, false, true, false, false},
};

} // namespace

// Each index is checked against declaration order and against every classification helper. A new
// kind therefore needs a row at its declaration position, and the 53 must be updated here and in
// HashesByKind.
TEST(EventTypeTest, EveryKindHasTheRecordersCodeNameAndClassification) {
    // Pinning the count makes a missing row fail instead of quietly shortening the loop. The
    // second assertion keeps the index walk inside both lists.
    ASSERT_EQ(kKinds.size(), 53u);
    ASSERT_EQ(allEventTypes.size(), kKinds.size());
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        const auto& row = kKinds[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allEventTypes[i], row.type) << "declaration order";
        EXPECT_EQ(rawValue(row.type), row.raw);
        // Every listed code must map back to its own kind, including the range markers 4000, 4999
        // and 5999.
        EXPECT_EQ(eventTypeFromRaw(row.raw), row.type);
        EXPECT_EQ(name(row.type), row.name);
        EXPECT_EQ(objectDetectionFilterBits(row.type), row.filterBits);
        EXPECT_EQ(isAlarmed(row.type), row.alarmed);
        EXPECT_EQ(isEndEvent(row.type), row.end);
        EXPECT_EQ(isAiEvent(row.type), row.ai);
        EXPECT_EQ(isAiEndEvent(row.type), row.aiEnd);
    }
    // DiskFirst has the same value as DiskLost. That is why it has no row of its own and is not in
    // the count.
    EXPECT_EQ(EventType::DiskFirst, EventType::DiskLost);
}

// The list covers gaps inside each range, the codes just outside each range, and both int32
// extremes. All of them must give no kind, so the lookup has to match listed codes, not whole
// ranges.
TEST(EventTypeTest, CodesBetweenTheKindsGiveNoKind) {
    for (std::int32_t raw : {-1,
                             1,
                             102,
                             104,
                             110,
                             202,
                             1999,
                             2002,
                             3004,
                             3009,
                             3034,
                             4002,
                             4004,
                             4006,
                             4998,
                             5004,
                             5006,
                             5008,
                             5998,
                             6000,
                             std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(eventTypeFromRaw(raw).has_value());
    }
    // A listed code near the end of the object range still resolves, so the rejections above are
    // not a blanket failure.
    EXPECT_EQ(eventTypeFromRaw(3032), EventType::BoatDetected);
}

// The cases expect the kind whose raw code is one lower, whatever the input kind. MotionRestored
// 3001 gives MotionDetected 3000. AccessDenied 106 gives Error 105, although neither is an end
// kind. ConnectionLost 100, None 0 and CameraUpdated 4003 give nothing, because 99, -1 and 4002
// name no kind.
TEST(EventTypeTest, BeginKindIsTheKindOneCodeBelow) {
    struct Case {
        EventType type;
        std::optional<EventType> begin;
    };
    const std::vector<Case> cases{
        {EventType::MotionRestored, EventType::MotionDetected},
        {EventType::ConnectionRestored, EventType::ConnectionLost},
        {EventType::DiskRestored, EventType::DiskLost},
        {EventType::AccessDenied, EventType::Error}, // plain arithmetic for a begin kind
        {EventType::ConnectionLost, std::nullopt},
        {EventType::None, std::nullopt},
        {EventType::CameraUpdated, std::nullopt}, // 4002 names no kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.type));
        EXPECT_EQ(makeBeginEvent(c.type), c.begin);
    }
}

// Putting every kind into a hash set and finding 53 entries shows that hash and == keep every kind
// distinct.
TEST(EventTypeTest, HashesByKind) {
    std::unordered_set<EventType> set(allEventTypes.begin(), allEventTypes.end());
    EXPECT_EQ(set.size(), 53u);
}

// The first argument is the global id, and nvrId is its upper 32 bits read as signed. 4294967301
// is 2^32 + 5, so its upper half gives 1. The id 5 has an empty upper half. The id -1 has every
// bit set, so its upper half reads as -1.
TEST(EventTest, NvrIdComesFromTheUpperHalfOfTheId) {
    EXPECT_EQ(Event(4294967301, 7, EventType::MotionDetected, Date(10)).nvrId(), 1);
    EXPECT_EQ(Event(5, 7, EventType::MotionDetected, Date(10)).nvrId(), 0);
    EXPECT_EQ(Event(-1, 7, EventType::MotionDetected, Date(10)).nvrId(), -1);
}

// Duration is end minus start in seconds and may be negative; with no end it is zero. The text
// drops the fraction, so 1.5 gives "1 second" and 0.5 gives "0 seconds". Only exactly 1 uses the
// singular, so -1 still reads "-1 seconds".
TEST(EventTest, DurationAndMembershipFollowTheSpan) {
    struct Case {
        double start;
        std::optional<double> end;
        double duration;
        const char* text;
    };
    const std::vector<Case> cases{
        {100, std::nullopt, 0, "0 seconds"}, {100, 101, 1, "1 second"},   {100, 101.5, 1.5, "1 second"},
        {100, 190, 90, "90 seconds"},        {100, 97, -3, "-3 seconds"}, {100, 99, -1, "-1 seconds"},
        {100, 100.5, 0.5, "0 seconds"},      {100, 102, 2, "2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Date> end;
        if (c.end)
            end = Date(*c.end);
        Event event(1, 2, EventType::PersonDetected, Date(c.start), end);
        EXPECT_DOUBLE_EQ(event.duration(), c.duration);
        EXPECT_EQ(event.durationString(), c.text);
    }

    Event event(1, 2, EventType::PersonDetected, Date(100), Date(110));
    // Membership includes both ends: 100 and 110 are in, while values a thousandth of a second
    // outside are not.
    EXPECT_TRUE(event.isIn(Date(100)));
    EXPECT_TRUE(event.isIn(Date(110)));
    EXPECT_TRUE(event.isIn(Date(105)));
    EXPECT_FALSE(event.isIn(Date(99.999)));
    EXPECT_FALSE(event.isIn(Date(110.001)));
    // An event built without an end takes its start as its end, so an instant contains exactly its
    // own moment.
    Event instant(1, 2, EventType::PersonDetected, Date(100));
    EXPECT_EQ(instant.end, Date(100));
    EXPECT_TRUE(instant.isIn(Date(100)));
}

// A NaN end, and a span of about 2e300 seconds that no integer can hold, both give "0 seconds"
// instead of trapping on the conversion.
TEST(EventTest, DurationTextOfAnUnrepresentableSpanDoesNotCrash) {
    Event nanEvent(1, 2, EventType::None, Date(0), Date(std::nan("")));
    EXPECT_EQ(nanEvent.durationString(), "0 seconds");
    Event huge(1, 2, EventType::None, Date(-1e300), Date(1e300));
    EXPECT_EQ(huge.durationString(), "0 seconds");
}

// The base event fills every optional field. Each step resets the copy to base and changes one
// field, so each EXPECT_NE isolates that field.
TEST(EventTest, EqualityCoversEveryField) {
    const Event base(1, 2, EventType::MotionDetected, Date(5), Date(6), std::vector<std::uint8_t>{1, 2},
                     EventOverlay{{{0.1, 0.2, 0.3, 0.4, 1, EventType::PersonDetected}}});
    EXPECT_EQ(base, base);
    auto other = base;
    other.end = Date(7);
    EXPECT_NE(base, other);
    other = base;
    other.image = std::nullopt;
    EXPECT_NE(base, other);
    other = base;
    // Changing the overlay of the copy must leave base untouched; otherwise the two would still
    // compare equal. So the copy holds its own overlay.
    other.overlay->rects[0].level = 2;
    EXPECT_NE(base, other);
    // Everything matches base except the second constructor argument, which is 3 instead of 2.
    EXPECT_NE(base, Event(1, 3, EventType::MotionDetected, Date(5), Date(6), base.image, base.overlay));
}

// The id joins the four coordinates and the level with underscores. Coordinates print in the
// shortest form that reads back to the same double, with ".0" on whole numbers, and the level
// prints as a plain integer. The kind does not appear in any expected id.
TEST(EventOverlayRectTest, IdWritesShortestRoundTripNumbersAndTheLevel) {
    struct Case {
        EventOverlayRect rect;
        const char* id;
    };
    const std::vector<Case> cases{
        {{0.25, 0.5, 0.1, 0.2, 3, EventType::ObjectDetected}, "0.25_0.5_0.1_0.2_3"},
        {{1, 0, 640, 480, 0, EventType::None}, "1.0_0.0_640.0_480.0_0"},
        {{-0.5, 1.0 / 3.0, 2, 2, -7, EventType::None}, "-0.5_0.3333333333333333_2.0_2.0_-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.rect.id(), c.id);
    }
}

// Equality compares the doubles directly, so a NaN coordinate makes a rect unequal even to itself.
TEST(EventOverlayRectTest, NaNCoordinateNeverEqualsItself) {
    EventOverlayRect rect{std::nan(""), 0, 0, 0, 0, EventType::None};
    EXPECT_FALSE(rect == rect);
}

// From the raw values used here, motion is 1, external 2 and analytics 4. Bit 8 has no name, yet
// it keeps the set non-empty. 7 xor 12 is 0111 ^ 1100 = 1011, which is 11, so unnamed bits take
// part in the operations.
TEST(EventTriggerTest, SetOperationsKeepEveryBit) {
    const EventTrigger all(7);
    EXPECT_TRUE(all.contains(EventTrigger::motion));
    EXPECT_TRUE(all.contains(EventTrigger::external));
    EXPECT_TRUE(all.contains(EventTrigger::analytics));

    const EventTrigger unnamed(8);
    EXPECT_FALSE(unnamed.isEmpty());
    EXPECT_FALSE(unnamed.contains(EventTrigger::motion));
    EXPECT_FALSE(unnamed.contains(EventTrigger::external));
    EXPECT_FALSE(unnamed.contains(EventTrigger::analytics));
    EXPECT_TRUE(EventTrigger().isEmpty());

    EXPECT_EQ(EventTrigger({EventTrigger::motion, EventTrigger::analytics}).rawValue, 5);
    EXPECT_EQ(EventTrigger::motion.unionWith(EventTrigger::analytics).rawValue, 5);
    EXPECT_EQ(all.subtracting(EventTrigger::external).rawValue, 5);
    EXPECT_EQ(all.symmetricDifference(EventTrigger(12)).rawValue, 11);
}

// Encoding writes the bare raw integer, and decoding returns it unchanged across int64, including
// -1 and the maximum. A quoted number or a fraction throws JsonDecodeError instead of being
// converted.
TEST(EventTriggerTest, JsonIsTheBareRawValue) {
    for (std::int64_t raw : {std::int64_t{0}, std::int64_t{5}, std::int64_t{8}, std::int64_t{-1},
                             std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(raw);
        const auto json = toJson(EventTrigger(raw));
        EXPECT_EQ(json, boost::json::value(raw));
        EXPECT_EQ(eventTriggerFromJson(json).rawValue, raw);
    }
    EXPECT_THROW(eventTriggerFromJson(boost::json::parse(R"("5")")), platform::JsonDecodeError);
    EXPECT_THROW(eventTriggerFromJson(boost::json::parse("2.5")), platform::JsonDecodeError);
}
