#include "NvrNet/Wire/EventResponseDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/ScopedLocale.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace {

using nvr::EventOverlayRect;
using nvr::EventType;
using nvr::GlobalID::pack;
using wire_testing::decodeFailure;
using wire_testing::json;

// The fractional seconds matter: start() parses this same text, and a time without them yields no
// event.
constexpr std::string_view time = "2024-05-01T10:00:00.250Z";

// Prepends the time member so each case spells out only the members it tests.
std::string event(std::string_view members) {
    return R"({"time":")" + std::string(time) + R"(",)" + std::string(members) + "}";
}

// nvrId defaults to 2, which expected ids combine with the event's own numbers through pack.
std::optional<nvr::Event> convertEvent(std::string_view body, std::int32_t nvrId = 2) {
    const nvr::InternetDateFormatter formatter;
    return nvr::eventResponseDTOFromJson(json(body)).toDomain(nvrId, formatter);
}

platform::Date start() {
    return *platform::parseInternetDateTime(time);
}

TEST(EventResponseDTOTest, NumbersAsIntegersOrTextsConvertToAnInstantEvent) {
    // id as a JSON integer and device and type as text convert alike. With no duration the event
    // ends at its start, with no image or overlay.
    const auto e = convertEvent(event(R"("id":17,"device":"3","type":"3000")"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id(), pack(2, 17));
    EXPECT_EQ(e->nvrId(), 2);
    EXPECT_EQ(e->deviceID(), pack(2, 3));
    EXPECT_EQ(e->eventType, EventType::MotionDetected);
    EXPECT_EQ(e->start(), start());
    EXPECT_EQ(e->end, start());
    EXPECT_FALSE(e->image);
    EXPECT_FALSE(e->overlay);
}

TEST(EventResponseDTOTest, EssentialTextsThatDoNotParseYieldNoEvent) {
    struct Case {
        std::string body;
        bool converts;
    };
    // The time needs fractional seconds and a T separator. id must be a plain integer that fits in
    // 32 bits, so "2147483648" fails while "+1" and "-1" pass. device must be numeric, and type
    // must be a known code. A JSON 17.0 counts as a whole number.
    const std::vector<Case> cases{
        {R"({"time":"2024-05-01T10:00:00Z","id":"1","device":"1","type":"3000"})", false},
        {R"({"time":"2024-05-01 10:00:00.000Z","id":"1","device":"1","type":"3000"})", false},
        {event(R"("id":"1.5","device":"1","type":"3000")"), false},
        {event(R"("id":" 1","device":"1","type":"3000")"), false},
        {event(R"("id":"","device":"1","type":"3000")"), false},
        {event(R"("id":"-","device":"1","type":"3000")"), false},
        {event(R"("id":"2147483648","device":"1","type":"3000")"), false},
        {event(R"("id":"1","device":"x","type":"3000")"), false},
        {event(R"("id":"1","device":"1","type":"4242")"), false},
        {event(R"("id":"1","device":"1","type":"motion")"), false},
        {event(R"("id":"+1","device":"1","type":"3000")"), true},
        {event(R"("id":"-1","device":"-2","type":"100")"), true},
        {event(R"("id":17.0,"device":1,"type":3000)"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(convertEvent(c.body).has_value(), c.converts);
    }
    // -1 appears as its 32-bit pattern under nvr id 2 in the packed id, and code 100 converts to
    // ConnectionLost.
    const auto negative = convertEvent(event(R"("id":"-1","device":"-2","type":"100")"));
    EXPECT_EQ(negative->id(), static_cast<std::int64_t>(0x0000'0002'FFFF'FFFFULL));
    EXPECT_EQ(negative->deviceID(), pack(2, -2));
    EXPECT_EQ(negative->eventType, EventType::ConnectionLost);
}

TEST(EventResponseDTOTest, DurationNeverFailsAndSetsTheEnd) {
    struct Case {
        std::string member;
        double seconds;
    };
    // The duration in seconds, as text or a number, is added to the start. Any other kind, null, a
    // missing key or unparsable text leaves end equal to start and never removes the event. A
    // negative duration puts the end before the start.
    const std::vector<Case> cases{
        {R"("duration":"12.5")", 12.5},
        {R"("duration":12.5)", 12.5},
        {R"("duration":30)", 30},
        {R"("duration":true)", 0},
        {R"("duration":null)", 0},
        {R"("duration":"long")", 0},
        {R"("duration":[1])", 0},
        {R"("other":1)", 0},
        {R"("duration":"-4")", -4},
        // Decimal and exponent forms only: no infinity, NaN or hexadecimal length.
        {R"("duration":"1.5e1")", 15},
        {R"("duration":"inf")", 0},
        {R"("duration":"nan")", 0},
        {R"("duration":"0x1p4")", 0},
        {R"("duration":"1e999")", 0},
        {R"("duration":"-infinity")", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const auto e = convertEvent(event(R"("id":"1","device":"1","type":"3000",)" + c.member));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->end, start() + c.seconds);
    }
}

TEST(EventResponseDTOTest, OverlayBoxesAreTakenOrSkippedOneByOne) {
    // The second box is skipped because "1.0" is not an integer l. The third converts from
    // exponent and signed texts. Each later box fails on one member: a word, an unknown event
    // code, infinity, NaN, hexadecimal or an overflowing exponent. Each of those drops only its
    // own box.
    const auto e = convertEvent(event(R"("id":"1","device":"1","type":"3000","overlay":{"rects":[
        {"x":0.5,"y":"0.25","w":0.1,"h":0.2,"l":1,"e":3000},
        {"x":0.5,"y":"0.25","w":0.1,"h":0.2,"l":"1.0","e":3000},
        {"x":"1e-1","y":2,"w":"3","h":"4","l":"-7","e":"100"},
        {"x":"a","y":1,"w":1,"h":1,"l":1,"e":3000},
        {"x":1,"y":1,"w":1,"h":1,"l":1,"e":9999},
        {"x":"inf","y":1,"w":1,"h":1,"l":1,"e":3000},
        {"x":1,"y":"nan","w":1,"h":1,"l":1,"e":3000},
        {"x":1,"y":1,"w":"0x1p4","h":1,"l":1,"e":3000},
        {"x":1,"y":1,"w":1,"h":"1e999","l":1,"e":3000}]})"));
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->overlay);
    EXPECT_EQ(e->overlay->rects, (std::vector<EventOverlayRect>{{0.5, 0.25, 0.1, 0.2, 1, EventType::MotionDetected},
                                                                {0.1, 2, 3, 4, -7, EventType::ConnectionLost}}));
}

TEST(EventResponseDTOTest, OverlayWithoutUsableBoxesIsNone) {
    // A null overlay, an empty rects array or rects with no usable box all give no overlay rather
    // than an empty one.
    for (auto overlay : {R"("overlay":null)", R"("overlay":{"rects":[]})",
                         R"("overlay":{"rects":[{"x":"","y":1,"w":1,"h":1,"l":1,"e":3000}]})"}) {
        SCOPED_TRACE(overlay);
        const auto e = convertEvent(event(R"("id":"1","device":"1","type":"3000",)" + std::string(overlay)));
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->overlay);
    }
}

TEST(EventResponseDTOTest, DecodingFailuresCarryTheLenientDescriptionAndPath) {
    using K = platform::JsonDecodeError::Kind;
    struct Case {
        std::string body;
        std::string path;
        K kind;
        std::string description;
    };
    // Lenient members report "Expected String or Int" or "Expected String or Double" with
    // expected() equal to "String", while time and rects report only a kind. A fractional id, a
    // missing or null device and a bool type are mismatches. Integers outside the int64 range,
    // whether the largest unsigned 64-bit value or one below the minimum, are mismatches too.
    const std::vector<Case> cases{
        {"[" + event(R"("id":17.5,"device":"1","type":"3000")") + "]", "[0].id", K::typeMismatch,
         "Expected String or Int"},
        {"[" + event(R"("id":"1","type":"3000")") + "]", "[0].device", K::typeMismatch, "Expected String or Int"},
        {"[" + event(R"("id":"1","device":null,"type":"3000")") + "]", "[0].device", K::typeMismatch,
         "Expected String or Int"},
        {"[" + event(R"("id":"1","device":"1","type":true)") + "]", "[0].type", K::typeMismatch,
         "Expected String or Int"},
        {"[" + event(R"("id":"1","device":"1","type":18446744073709551615)") + "]", "[0].type", K::typeMismatch,
         "Expected String or Int"},
        // Whole only once rounded to a double: not an integer.
        {"[" + event(R"("id":4503599627370497.5,"device":"1","type":"3000")") + "]", "[0].id", K::typeMismatch,
         "Expected String or Int"},
        {"[" + event(R"("id":"1","device":-9223372036854776000,"type":"3000")") + "]", "[0].device", K::typeMismatch,
         "Expected String or Int"},
        {R"([{"id":"1","device":"1","type":"3000"}])", "[0].time", K::keyNotFound, ""},
        {R"([{"time":5,"id":"1","device":"1","type":"3000"}])", "[0].time", K::typeMismatch, ""},
        {"[" + event(R"("id":"1","device":"1","type":"3000","overlay":{})") + "]", "[0].overlay.rects", K::keyNotFound,
         ""},
        {"[" + event(R"("id":"1","device":"1","type":"3000","overlay":[])") + "]", "[0].overlay", K::typeMismatch, ""},
        {"[" +
             event(
                 R"("id":"1","device":"1","type":"3000","overlay":{"rects":[{"x":true,"y":1,"w":1,"h":1,"l":1,"e":1}]})") +
             "]",
         "[0].overlay.rects[0].x", K::typeMismatch, "Expected String or Double"},
        {"[" + event(R"("id":"1","device":"1","type":"3000","overlay":{"rects":[{"x":1,"y":1,"w":1,"l":1,"e":1}]})") +
             "]",
         "[0].overlay.rects[0].h", K::typeMismatch, "Expected String or Double"},
        {"[" +
             event(
                 R"("id":"1","device":"1","type":"3000","overlay":{"rects":[{"x":1,"y":1,"w":1,"h":1,"l":0.5,"e":1}]})") +
             "]",
         "[0].overlay.rects[0].l", K::typeMismatch, "Expected String or Int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Wrapping the decoder in arrayOf makes every path start with the element index "[0]".
        auto error = decodeFailure(
            c.body, [](const boost::json::value& j) { return nvr::wire::arrayOf(j, nvr::eventResponseDTOFromJson); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
        EXPECT_EQ(error->kind(), c.kind);
        // Cases with an empty description check only path and kind.
        if (!c.description.empty()) {
            EXPECT_EQ(error->description(), c.description);
            EXPECT_EQ(error->expected(), "String");
        }
    }
}

TEST(EventResponseDTOTest, NumbersBecomeTheirTexts) {
    // Numbers are turned into text while decoding. Coordinates are formatted as doubles, so 12
    // becomes "12.0", and very small or large values take exponent form. id, device, type,
    // duration and l keep their integer digits.
    const auto dto = nvr::eventResponseDTOFromJson(json(event(
        R"("id":-3,"device":17,"type":3000,"duration":2,"overlay":{"rects":[{"x":12,"y":0.25,"w":1e-5,"h":1e16,"l":-3,"e":3000}]})")));
    EXPECT_EQ(dto.id, "-3");
    EXPECT_EQ(dto.device, "17");
    EXPECT_EQ(dto.type, "3000");
    EXPECT_EQ(dto.duration, "2");
    ASSERT_TRUE(dto.overlay);
    const auto& r = dto.overlay->rects.at(0);
    EXPECT_EQ(r.x, "12.0");
    EXPECT_EQ(r.y, "0.25");
    EXPECT_EQ(r.w, "1e-05");
    EXPECT_EQ(r.h, "1e+16");
    EXPECT_EQ(r.l, "-3");
}

TEST(EventResponseDTOTest, DecimalTextsIgnoreTheProcessLocale) {
    nvrapi_testing::ScopedLocale locale("de_DE");
    if (!locale.active())
        GTEST_SKIP() << "the de_DE locale could not be compiled here";
    // Under this locale "0,25" is rejected and its box skipped, while duration 2.5 and the second
    // box still parse with a point.
    const auto e = convertEvent(event(R"("id":"1","device":"1","type":"3000","duration":2.5,"overlay":{"rects":[
        {"x":0.5,"y":"0,25","w":1,"h":1,"l":1,"e":3000},{"x":0.75,"y":"0.25","w":1,"h":1,"l":1,"e":3000}]})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->end, start() + 2.5);
    ASSERT_TRUE(e->overlay);
    ASSERT_EQ(e->overlay->rects.size(), 1u);
    EXPECT_EQ(e->overlay->rects[0].x, 0.75);
    EXPECT_EQ(e->overlay->rects[0].y, 0.25);
}

} // namespace
