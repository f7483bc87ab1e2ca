#pragma once

#include "NvrAPI/LiveVideoFormat.hpp"

#include <cstdint>
#include <optional>

namespace nvr {

class NVRError;

// Why a server says a camera went offline.
enum class LiveVideoOfflineReason : std::uint16_t {
    unknown = 0,
    inactivityTimeout = 1,
    rtspError = 2,
    tcpError = 3,
    explicitStop = 4,
};

constexpr std::uint16_t rawValue(LiveVideoOfflineReason reason) {
    return static_cast<std::uint16_t>(reason);
}
// No value outside 0...4.
constexpr std::optional<LiveVideoOfflineReason> liveVideoOfflineReasonFromRaw(std::uint16_t raw) {
    if (raw <= 4)
        return static_cast<LiveVideoOfflineReason>(raw);
    return std::nullopt;
}

// What a binary video session hands over as it reads its connection. Calls come on the connection's own
// thread, one at a time in wire order, and must return promptly: a receiver that needs asynchronous work
// hands the data on.
class LiveVideoStreamReceiver {
public:
    virtual ~LiveVideoStreamReceiver() = default;

    // A format frame arrived; it may come again when the stream changes.
    virtual void onFormatChanged(const LiveVideoFormat& format) = 0;
    // One media frame. `pointer` is borrowed for the duration of the call only: copy what you keep.
    // `senderHostFiletime` is present in live sessions (frame header version 3), absent in playback.
    virtual void onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t timestamp,
                                   std::optional<std::uint64_t> senderHostFiletime, bool isKeyframe) = 0;
    // The session ended: absent when the connection closed, else the failure. Called exactly once per
    // session: the close that follows a failure or a time-out reports nothing more.
    virtual void onSessionEnded(const std::optional<NVRError>& error) = 0;
    virtual void onCameraOffline(LiveVideoOfflineReason reason) { (void)reason; }
    virtual void onPingReceived() {}
};

} // namespace nvr
