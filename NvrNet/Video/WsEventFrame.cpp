/*
 * Decodes the event web socket's binary frames in two independent steps. parseWsFrameHeader reads
 * only the fixed header, and decodeWsEventPayload turns a payload slice into an Event. Each
 * failure becomes a warning on one shared logger and an empty result.
 */
#include "NvrNet/Video/WsEventFrame.hpp"

#include "NvrLog/Logger.hpp"
#include "NvrNet/Wire/EventResponseDTO.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/value.hpp>

#include <string_view>

namespace nvr {

namespace {

const Logger& frameLog() {
    // This function-local static is built on first use and shared by both functions.
    static const Logger log = Logger::pellucam("WsEventFrame");
    return log;
}

} // namespace

std::optional<WsFrameHeader> parseWsFrameHeader(std::span<const std::uint8_t> message) {
    if (message.size() < static_cast<std::size_t>(wsFrameHeaderSize)) {
        frameLog().w("frame too short for header: " + std::to_string(message.size()) + " bytes");
        return std::nullopt;
    }
    if (message[0] != 1) {
        frameLog().w("unsupported frame version " + std::to_string(message[0]));
        return std::nullopt;
    }
    WsFrameHeader header;
    header.version = 1;
    // Type bytes outside 1 to 6 leave type empty instead of rejecting the header.
    if (message[1] >= 1 && message[1] <= 6) {
        header.type = static_cast<WsMessageType>(message[1]);
    }
    // Bytes 2 and 3 are big-endian: 0x01 0x02 gives stream id 258.
    header.streamId = static_cast<std::uint16_t>((message[2] << 8) | message[3]);
    // Bytes 4 to 7 are big-endian: 00 00 01 00 gives 256.
    header.payloadLength = (static_cast<std::uint32_t>(message[4]) << 24) |
                           (static_cast<std::uint32_t>(message[5]) << 16) |
                           (static_cast<std::uint32_t>(message[6]) << 8) | static_cast<std::uint32_t>(message[7]);
    return header;
}

std::optional<Event> decodeWsEventPayload(std::span<const std::uint8_t> payload, std::int32_t nvrId,
                                          const InternetDateFormatter& decoder) {
    EventResponseDTO dto;
    try {
        // The payload is viewed in place as text, not copied. It needs no terminating null,
        // because string_view carries its length.
        const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
        dto = eventResponseDTOFromJson(platform::parseJson(text));
    } catch (const std::exception& error) { // JsonDecodeError, from the parse or from the record's shape
        frameLog().w(std::string("EVENT frame payload decode failed: ") + error.what());
        return std::nullopt;
    }
    auto event = dto.toDomain(nvrId, decoder);
    // A record that parsed can still fail to convert. That case gets its own warning and also
    // returns empty.
    if (!event) {
        frameLog().w("EVENT frame payload toDomain() returned nil");
    }
    return event;
}

} // namespace nvr
