/*
 * Decodes one sample at a time on the object's serialized path. decodeOnStrand checks the format
 * and reuses or replaces the session. performHardwareDecode then turns the backend's callback into
 * an awaitable result, where any non-zero status or missing image becomes
 * hardwareRejection(status).
 */
#include "NvrNet/Media/HardwareJPEGDecoder.hpp"

#include "NvrNet/Media/JPEGDecoderError.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <tuple>

namespace nvr {

asio::awaitable<SendableCVPixelBuffer> HardwareJPEGDecoder::decode(SendableCMSampleBuffer sample) {
    return serialized([this, sample = std::move(sample)]() { return decodeOnStrand(sample.buffer); });
}

asio::awaitable<SendableCVPixelBuffer> HardwareJPEGDecoder::decodeOnStrand(SampleBuffer sample) {
    if (!sample.formatDescription) {
        throw JPEGDecoderError::missingFormatDescription();
    }
    // A new session is made on the first sample and whenever the format changes. A failed attempt
    // throws before session_ or currentFormat_ change, so the old session stays.
    if (!session_ || currentFormat_ != sample.formatDescription) {
        auto made = backend_->makeSession(*sample.formatDescription);
        if (made.status != 0 || !made.session) {
            throw JPEGDecoderError::sessionCreationFailed(made.status);
        }
        session_ = std::move(made.session);
        currentFormat_ = sample.formatDescription;
    }
    if (!session_) {
        throw JPEGDecoderError::sessionCreationFailed(JPEGDecoderError::invalidSessionStatus);
    }
    auto image = co_await performHardwareDecode(session_, std::move(sample));
    co_return SendableCVPixelBuffer(std::move(image));
}

asio::awaitable<PixelBufferRef> HardwareJPEGDecoder::performHardwareDecode(std::shared_ptr<HardwareJPEGSession> session,
                                                                           SampleBuffer sample) {
    auto initiate = [&session, &sample](auto handler) {
        using Handler = decltype(handler);
        // The backend may answer on any thread, at once or later, and must answer once; a second answer
        // is ignored. The waiting coroutine is resumed on its own executor either way.
        auto pending = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // Resumes the coroutine at most once: exchange lets only the first caller through, and the
        // handler is moved out before posting.
        auto complete = [pending, answered](std::int32_t status, PixelBufferRef image) {
            if (answered->exchange(true)) {
                return;
            }
            Handler resume = std::move(**pending);
            pending->reset();
            auto executor = asio::get_associated_executor(resume);
            // Posting instead of calling directly keeps the coroutine off the backend's thread,
            // and off the stack of decodeFrame when the answer comes at once.
            asio::post(executor, [resume = std::move(resume), status, image = std::move(image)]() mutable {
                std::move(resume)(status, std::move(image));
            });
        };
        const auto submitted = session->decodeFrame(sample, complete);
        if (submitted != 0) {
            // A refused submission takes the same path. For example, the default backend's -12910
            // arrives as status -12910 with no image.
            complete(submitted, nullptr);
        }
    };
    auto [status, image] =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::int32_t, PixelBufferRef)>(
            initiate, asio::use_awaitable);
    // Status 0 without an image is also a rejection, reported as hardwareRejection(0).
    if (status != 0 || !image) {
        throw JPEGDecoderError::hardwareRejection(status);
    }
    co_return image;
}

} // namespace nvr
