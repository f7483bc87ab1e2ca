#pragma once

#include "NvrAPI/LiveVideoStreamReceiver.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"
#include "Platform/Async/Asio.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace nvr {

// The last stage of a binary video session: turns each decoded frame into one receiver call, counts media
// frames, and ends a session whose frames stop arriving. Everything runs on the session's one executor
// (a strand or a single-threaded loop), so the receiver sees its calls one at a time, in stream order.
//
// The receiver hears onSessionEnded exactly once: after an error or the inactivity time-out, the close of
// the connection that follows reports nothing more.
class HardwareDispatchHandler : public std::enable_shared_from_this<HardwareDispatchHandler> {
public:
    static constexpr std::chrono::seconds defaultInactivityTimeout{3};

    // `closeConnection` closes both directions of the connection; it is called at most once, from this
    // handler's executor.
    static std::shared_ptr<HardwareDispatchHandler>
    make(asio::any_io_executor executor, std::shared_ptr<LiveVideoStreamReceiver> receiver,
         std::function<void()> closeConnection,
         std::chrono::steady_clock::duration inactivityTimeout = defaultInactivityTimeout);

    // One decoded frame: the receiver call for its payload type, then the inactivity timer is re-armed.
    void channelRead(const DecodedVideoFrame& frame);
    // A transport, TLS or decoding failure: ends the session with it and closes the connection.
    void errorCaught(const NVRError& error);
    // The connection closed: ends the session without an error unless it had already ended.
    void channelInactive();
    // A stage in front of this one (the status stage, the start time-out) ends the session: the receiver hears
    // `error` unless the session had already ended, and the connection closes. That stage logs for itself.
    void endWithFailure(const NVRError& error);

    std::uint64_t frameCount() const { return frameCount_; }
    bool sessionEnded() const { return sessionEnded_; }

private:
    HardwareDispatchHandler(asio::any_io_executor executor, std::shared_ptr<LiveVideoStreamReceiver> receiver,
                            std::function<void()> closeConnection, std::chrono::steady_clock::duration timeout);

    void resetInactivityTimer();
    void armTimer();
    void inactivityTimerFired();
    void endSession(const std::optional<NVRError>& error);
    void closeConnection();

    std::shared_ptr<LiveVideoStreamReceiver> receiver_;
    std::function<void()> closeConnection_;
    std::chrono::steady_clock::duration inactivityTimeout_;
    asio::steady_timer inactivityTimer_;
    std::chrono::steady_clock::time_point deadline_;
    bool timerArmed_ = false;
    std::uint64_t frameCount_ = 0;
    bool sessionEnded_ = false;
    Logger logger_;
};

} // namespace nvr
