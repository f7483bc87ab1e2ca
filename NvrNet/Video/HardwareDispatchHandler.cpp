/*
 * Turns each decoded frame into a receiver call chosen by payload type. It ends the session when
 * frames stop for the inactivity time-out, when an error arrives, or when the connection closes.
 * Every end goes through endSession, which sets sessionEnded_ so that later frames, errors and
 * closes report nothing more. The close callback is taken out before it runs, so it fires at most
 * once. The inactivity timer is armed lazily: frames only move deadline_, and the timer handler
 * re-arms itself for whatever time remains.
 */
#include "NvrNet/Video/HardwareDispatchHandler.hpp"

#include "NvrNet/Video/LiveVideoFormatCoding.hpp"

#include <string>

#include <time.h>

namespace nvr {

namespace {
// The steady clock's own time base (CLOCK_MONOTONIC) read at tick resolution: a few milliseconds do not matter
// to a time-out of seconds, and this read costs a fraction of a precise one on every frame.
std::chrono::steady_clock::time_point coarseNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                         std::chrono::nanoseconds(now.tv_nsec)));
}
} // namespace

std::shared_ptr<HardwareDispatchHandler>
HardwareDispatchHandler::make(asio::any_io_executor executor, std::shared_ptr<LiveVideoStreamReceiver> receiver,
                              std::function<void()> closeConnection,
                              std::chrono::steady_clock::duration inactivityTimeout) {
    // The constructor is private and out of reach of make_shared, hence the explicit new; because
    // make is the only way to build a handler, weak_from_this always has an owner.
    return std::shared_ptr<HardwareDispatchHandler>(new HardwareDispatchHandler(
        std::move(executor), std::move(receiver), std::move(closeConnection), inactivityTimeout));
}

HardwareDispatchHandler::HardwareDispatchHandler(asio::any_io_executor executor,
                                                 std::shared_ptr<LiveVideoStreamReceiver> receiver,
                                                 std::function<void()> closeConnection,
                                                 std::chrono::steady_clock::duration timeout)
    : receiver_(std::move(receiver)), closeConnection_(std::move(closeConnection)), inactivityTimeout_(timeout),
      inactivityTimer_(std::move(executor)), logger_(Logger::pellucam("HardwareDispatch")) {}

void HardwareDispatchHandler::channelRead(const DecodedVideoFrame& frame) {
    if (sessionEnded_)
        return;
    const auto& header = frame.header;
    switch (header.payloadType) {
    case 6:
        receiver_->onPingReceived();
        break;
    case 5: {
        // A little-endian 16-bit reason code: bytes 03 00 give 3. A payload shorter than two bytes
        // gives 0, and any raw value the mapping does not know becomes unknown.
        std::uint16_t raw = frame.payload.size() >= 2
                                ? static_cast<std::uint16_t>(frame.payload.data()[0] | (frame.payload.data()[1] << 8))
                                : 0;
        receiver_->onCameraOffline(liveVideoOfflineReasonFromRaw(raw).value_or(LiveVideoOfflineReason::unknown));
        break;
    }
    case 0: {
        // deserializeLiveVideoFormat advances the span it is given, so it receives a local copy;
        // bytes after the record are ignored.
        std::span<const std::uint8_t> bytes = frame.payload.bytes();
        try {
            receiver_->onFormatChanged(deserializeLiveVideoFormat(bytes));
        } catch (const NVRError& error) {
            // A bad format record is not fatal: the next one may be good, and media frames keep flowing.
            logger_.w("format deserialize failed: " + error.debugDescription());
        }
        break;
    }
    default:
        // Only media frames are counted; ping, offline and format frames are not.
        ++frameCount_;
        receiver_->onNALUnitReceived(frame.payload.data(), header.payloadLength, header.timestamp,
                                     header.senderHostFiletime, header.isKeyframe());
        break;
    }
    // Every frame type, pings included, keeps the session alive.
    resetInactivityTimer();
}

void HardwareDispatchHandler::errorCaught(const NVRError& error) {
    if (sessionEnded_)
        return;
    // Disarming before endSession makes a timer callback that is already queued return early.
    inactivityTimer_.cancel();
    timerArmed_ = false;
    logger_.w("channel error: " + error.debugDescription() + " — closing channel");
    endSession(error);
    closeConnection();
}

// Same as errorCaught without the log line; the calling stage does its own logging.
void HardwareDispatchHandler::endWithFailure(const NVRError& error) {
    if (sessionEnded_)
        return;
    inactivityTimer_.cancel();
    timerArmed_ = false;
    endSession(error);
    closeConnection();
}

// Always disarms, even after an earlier end, so no wait is left pending; the receiver hears the
// close only if nothing ended the session before.
void HardwareDispatchHandler::channelInactive() {
    inactivityTimer_.cancel();
    timerArmed_ = false;
    if (!sessionEnded_)
        endSession(std::nullopt);
}

void HardwareDispatchHandler::resetInactivityTimer() {
    if (sessionEnded_)
        return;
    // Moving a pending timer costs a reactor update per frame; instead the deadline moves, and a wait that
    // ends early waits again for what is left.
    deadline_ = coarseNow() + inactivityTimeout_;
    // Only the first frame after arming starts a wait. With a 3 s time-out and frames every 40 ms,
    // the timer fires once, 3 s after arming, finds the deadline moved, and waits for the
    // remainder.
    if (!timerArmed_)
        armTimer();
}

void HardwareDispatchHandler::armTimer() {
    timerArmed_ = true;
    inactivityTimer_.expires_at(deadline_);
    inactivityTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        if (ec)
            return;
        if (auto self = weak.lock())
            self->inactivityTimerFired();
    });
}

void HardwareDispatchHandler::inactivityTimerFired() {
    // timerArmed_ is false when an end or a cancel has disarmed the wait after this callback was
    // queued.
    if (!timerArmed_ || sessionEnded_)
        return;
    // The deadline has moved since the wait began: if the wait was armed for 3.0 s and the last
    // frame at 2.5 s moved the deadline to 5.5 s, it waits 2.5 s more.
    if (std::chrono::steady_clock::now() < deadline_) {
        armTimer();
        return;
    }
    timerArmed_ = false;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(inactivityTimeout_).count();
    logger_.w("stream inactivity timeout — no data for " + std::to_string(seconds) + "s after " +
              std::to_string(frameCount_) + " frames — closing channel");
    endSession(NVRError::transientFailure("stream inactivity timeout"));
    closeConnection();
}

void HardwareDispatchHandler::endSession(const std::optional<NVRError>& error) {
    sessionEnded_ = true;
    // The flag is set before the receiver call, so a re-entrant call from the receiver finds the
    // session already ended.
    receiver_->onSessionEnded(error);
}

void HardwareDispatchHandler::closeConnection() {
    // The callback is exchanged out before it runs, so a re-entrant call finds nothing left to
    // run.
    if (auto close = std::exchange(closeConnection_, nullptr))
        close();
}

} // namespace nvr
