/*
 * Tests how the event channel reads its frames. parseWsFrameHeader reads an eight-byte header: a
 * version byte, a message type byte, a 16-bit field and a 32-bit length, both big-endian. It
 * returns nothing with a warning for a short message or an unsupported version.
 * decodeWsEventPayload turns an event JSON payload into a domain event whose ids are packed with
 * the given NVR id, or else logs a warning and returns nothing. Warnings are checked by comparing
 * the shared LogBuffer before and after each call.
 */
#include "NvrNet/Video/WsEventFrame.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrLog/LogBuffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using nvr::WsFrameHeader;
using nvr::WsMessageType;
using Bytes = std::vector<std::uint8_t>;

// Counts warning lines ending in the message, so a case can require exactly one more than before,
// whatever earlier tests logged.
std::size_t warningCount(const std::string& message) {
    auto lines = nvr::LogBuffer::shared().recent();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("[W] ") && line.ends_with(" " + message);
    }));
}

struct HeaderCase {
    const char* name;
    Bytes message;
    std::optional<WsFrameHeader> header;
    std::string warning; // "" for none
};

TEST(WsEventFrame, HeadersAreReadBigEndianAndRejectedWithTheirWarnings) {
    // The header is returned as read even when its length exceeds the message or its type is
    // unknown; only the size and the version reject it.
    const std::vector<HeaderCase> cases = {
        {"event with its payload",
         {1, 6, 0, 7, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e'},
         WsFrameHeader{1, WsMessageType::event, 7, 5},
         ""},
        {"unknown type is kept without a type", {1, 9, 0, 0, 0, 0, 0, 0}, WsFrameHeader{1, std::nullopt, 0, 0}, ""},
        {"type zero has no case", {1, 0, 0, 0, 0, 0, 0, 0}, WsFrameHeader{1, std::nullopt, 0, 0}, ""},
        {"every byte of the wide fields counts",
         {1, 3, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF},
         WsFrameHeader{1, WsMessageType::state, 0x1234, 0x89ABCDEFu},
         ""},
        {"a length beyond the message is returned as read",
         {1, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         WsFrameHeader{1, WsMessageType::event, 0xFFFF, 0xFFFFFFFFu},
         ""},
        {"version 2", {2, 6, 0, 0, 0, 0, 0, 0}, std::nullopt, "unsupported frame version 2"},
        {"version 0", {0, 6, 0, 0, 0, 0, 0, 0}, std::nullopt, "unsupported frame version 0"},
        {"seven bytes", {1, 6, 0, 0, 0, 0, 0}, std::nullopt, "frame too short for header: 7 bytes"},
        {"nothing", {}, std::nullopt, "frame too short for header: 0 bytes"},
    };
    // A case that expects no warning must leave the recent log unchanged, and one that expects a
    // warning must add exactly one matching line.
    for (const auto& c : cases) {
        const auto lastBefore = nvr::LogBuffer::shared().recent();
        const auto before = c.warning.empty() ? 0 : warningCount(c.warning);
        EXPECT_EQ(nvr::parseWsFrameHeader(c.message), c.header) << c.name;
        if (c.warning.empty()) {
            EXPECT_EQ(nvr::LogBuffer::shared().recent(), lastBefore) << c.name << ": logged a warning";
        } else {
            EXPECT_EQ(warningCount(c.warning), before + 1) << c.name;
        }
    }
}

// Wire values 1 to 6 map one to one onto the message types.
TEST(WsEventFrame, MessageTypesKeepTheirWireValues) {
    const std::vector<std::pair<std::uint8_t, WsMessageType>> types = {
        {1, WsMessageType::initMsg}, {2, WsMessageType::chunk}, {3, WsMessageType::state},
        {4, WsMessageType::ping},    {5, WsMessageType::stats}, {6, WsMessageType::event}};
    for (const auto& [raw, type] : types) {
        auto header = nvr::parseWsFrameHeader(Bytes{1, raw, 0, 0, 0, 0, 0, 0});
        ASSERT_TRUE(header);
        EXPECT_EQ(header->type, type) << int(raw);
    }
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The id arrives as a number and the device as a string, and both are packed with NVR id 9. Type
// 3000 becomes motion detected, and a good payload logs nothing.
TEST(WsEventFrame, AnEventPayloadDecodesWithItsOverlay) {
    const auto json = bytesOf(R"({"time":"2024-05-01T10:00:00.250Z","id":41,"device":"3","type":3000,"duration":"2.5",)"
                              R"("overlay":{"rects":[{"x":1,"y":"2","w":3.5,"h":4,"l":1,"e":3000}]}})");
    const auto linesBefore = nvr::LogBuffer::shared().recent();
    const nvr::InternetDateFormatter formatter;
    auto event = nvr::decodeWsEventPayload(json, 9, formatter);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->id(), nvr::GlobalID::pack(9, 41));
    EXPECT_EQ(event->deviceID(), nvr::GlobalID::pack(9, 3));
    EXPECT_EQ(event->eventType, nvr::EventType::MotionDetected);
    EXPECT_DOUBLE_EQ(event->duration(), 2.5);
    ASSERT_TRUE(event->overlay);
    ASSERT_EQ(event->overlay->rects.size(), 1u);
    EXPECT_DOUBLE_EQ(event->overlay->rects[0].width, 3.5);
    EXPECT_EQ(nvr::LogBuffer::shared().recent(), linesBefore);
}

// Text that is not an event object fails at decoding. A well-formed record whose time lacks
// fractional seconds, or whose type is unknown, fails at the domain conversion step. Each failure
// leaves a warning naming decodeWsEventPayload and the WsEventFrame source.
TEST(WsEventFrame, PayloadsThatAreNoEventGiveNothingWithTheirWarning) {
    struct Case {
        const char* name;
        std::string payload;
        std::string warningStart;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"time\":", "EVENT frame payload decode failed: "},
        {"JSON but no event record", R"({"hello":"world"})", "EVENT frame payload decode failed: "},
        {"an array", R"([1,2])", "EVENT frame payload decode failed: "},
        {"no fractional seconds", R"({"time":"2024-05-01T10:00:00Z","id":1,"device":1,"type":3000})",
         "EVENT frame payload toDomain() returned nil"},
        {"an unknown event type", R"({"time":"2024-05-01T10:00:00.000Z","id":1,"device":1,"type":1})",
         "EVENT frame payload toDomain() returned nil"},
    };
    const nvr::InternetDateFormatter formatter;
    for (const auto& c : cases) {
        const auto before = nvr::LogBuffer::shared().recent();
        EXPECT_FALSE(nvr::decodeWsEventPayload(bytesOf(c.payload), 1, formatter)) << c.name;
        auto after = nvr::LogBuffer::shared().recent();
        // Asserted first so that back() below has a line to read.
        ASSERT_FALSE(after.empty()) << c.name;
        const auto& line = after.back();
        EXPECT_TRUE(line.starts_with("[W] ")) << line;
        EXPECT_NE(line.find(" decodeWsEventPayload " + c.warningStart), std::string::npos) << c.name << ": " << line;
        EXPECT_NE(line.find(" WsEventFrame:"), std::string::npos) << line;
    }
}

TEST(WsEventFrame, TheDecodeWarningCarriesTheParserOrDecoderText) {
    const nvr::InternetDateFormatter formatter;
    // The record has no id key.
    nvr::decodeWsEventPayload(bytesOf(R"({"time":"2024-05-01T10:00:00.000Z","device":1,"type":3000})"), 1, formatter);
    const auto line = nvr::LogBuffer::shared().recent().back();
    // The missing key is named, so a log reader can tell which field the recorder left out.
    EXPECT_NE(line.find("id"), std::string::npos) << line;
    EXPECT_NE(line.find("Expected String or Int"), std::string::npos) << line;
}

} // namespace
