// The start of a binary video session as a recorder drives it: whatever bytes arrive (an HTTP head, garbage,
// status frames of any length and value, media, format records, frames announced too large) go through the
// decoder, the status stage and the dispatch into a receiver that checks the session's promises: the end is
// reported at most once and nothing is reported after it; a rejected status ends the session with that status;
// once a status of 200 has removed the status stage, later status frames are media.
#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Video/HardwareDispatchHandler.hpp"
#include "NvrNet/Video/LiveVideoSessionHandler.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <span>

namespace {

class CheckingReceiver : public nvr::LiveVideoStreamReceiver {
public:
    void onFormatChanged(const nvr::LiveVideoFormat&) override { requireOpen(); }
    void onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t,
                           std::optional<std::uint64_t>, bool) override {
        requireOpen();
        if (length > 0 && pointer == nullptr)
            std::abort();
        ++media;
    }
    void onSessionEnded(const std::optional<nvr::NVRError>& error) override {
        requireOpen();
        ended = true;
        endError = error;
    }
    void onCameraOffline(nvr::LiveVideoOfflineReason) override { requireOpen(); }
    void onPingReceived() override { requireOpen(); }

    void requireOpen() const {
        if (ended)
            std::abort();
    }
    bool ended = false;
    std::optional<nvr::NVRError> endError;
    std::uint64_t media = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int version = (data[0] & 1) ? 3 : 2;
    std::span<const std::uint8_t> stream(data + 1, size - 1);

    boost::asio::io_context loop;
    auto receiver = std::make_shared<CheckingReceiver>();
    bool closed = false;
    auto dispatch = nvr::HardwareDispatchHandler::make(loop.get_executor(), receiver, [&closed] { closed = true; });
    nvr::LiveVideoSessionHandler session("/vtnvr/video/live/video/1?v=3", "127.0.0.1:8443", std::nullopt, dispatch);
    nvr::NVRBinaryProtocolDecoder decoder(version, 4096);
    try {
        decoder.feed(stream, [&](nvr::DecodedVideoFrame frame) {
            if (dispatch->sessionEnded())
                return;
            const bool statusStage = session.isInPipeline() && frame.header.payloadType == 4;
            const auto before = receiver->media;
            session.channelRead(frame);
            if (statusStage) {
                if (receiver->media != before)
                    std::abort(); // a status frame never reaches the receiver while the stage is there
                if (frame.payload.size() >= 2) {
                    const int status = frame.payload.data()[0] | (frame.payload.data()[1] << 8);
                    if ((status == 200) == session.isInPipeline())
                        std::abort();
                    if (status != 200 && (!receiver->endError || receiver->endError->status() != status || !closed))
                        std::abort();
                }
            }
        });
    } catch (const nvr::NVRError& error) {
        const bool wasInPipeline = session.isInPipeline();
        if (wasInPipeline)
            session.errorCaught(error.text().value_or(""));
        else
            dispatch->errorCaught(error);
        if (!dispatch->sessionEnded() && !receiver->ended)
            std::abort();
    }
    dispatch->channelInactive();
    if (!receiver->ended || receiver->media != dispatch->frameCount())
        std::abort();
    return 0;
}
