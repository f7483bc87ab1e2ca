#pragma once

// The framing of the recorder's event web socket: every binary message is one frame, an 8-byte big-endian
// header followed by its payload; an EVENT frame's payload is one JSON event record.
//
//   auto header = parseWsFrameHeader(message);                    // nothing (and a warning) when unusable
//   if (header && header->type == WsMessageType::event && message.size() >= wsFrameHeaderSize + length)
//       auto event = decodeWsEventPayload(message.subspan(8, length), nvrId, formatter);
//
// Both functions are pure apart from their warnings (Logger "Pellucam" / "WsEventFrame") and never throw.

#include "NvrAPI/Event.hpp"
#include "NvrNet/Wire/InternetDateFormatter.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nvr {

// The header's size on the wire.
inline constexpr std::int64_t wsFrameHeaderSize = 8;

enum class WsMessageType : std::uint8_t {
    initMsg = 1,
    chunk = 2,
    state = 3,
    ping = 4,
    stats = 5,
    event = 6,
};

struct WsFrameHeader {
    std::uint8_t version = 1;
    std::optional<WsMessageType> type; // absent for a raw value without a case (0, 7-255)
    std::uint16_t streamId = 0;
    std::uint32_t payloadLength = 0; // not compared with the message's size: the caller does that

    bool operator==(const WsFrameHeader&) const = default;
};

// The header at the start of `message`: nothing, after a warning, for fewer than 8 bytes or a version other
// than 1. An unknown type is not an error: the header comes back with `type` absent.
std::optional<WsFrameHeader> parseWsFrameHeader(std::span<const std::uint8_t> message);

// The event an EVENT frame's payload describes, for the recorder `nvrId`; nothing, after a warning, when the
// bytes are not a JSON event record or the record does not convert.
std::optional<Event> decodeWsEventPayload(std::span<const std::uint8_t> payload, std::int32_t nvrId,
                                          const InternetDateFormatter& decoder);

// What the recorder reports about a camera's pipeline on the same socket; no frame carries them to us yet.
enum class CameraStateStatus { starting, stopped, error };

struct PipelineRuntimeInfo {
    CameraStateStatus status = CameraStateStatus::starting;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> fps;
    std::optional<std::string> lastError;

    bool operator==(const PipelineRuntimeInfo&) const = default;
};

} // namespace nvr
