/*
 * Checks the hardware JPEG decoder's session handling and error mapping, and the hybrid decoder's
 * switch to software, against a scripted hardware backend. ScriptedBackend records each session
 * request and answers each picture from its queue in one of three ways: a refusal status at once,
 * a status delivered later from a thread of its own, or a real decode delivered later. Tests set
 * answers or sessionStatus before a decode. They then read sessionsMade, picturesSeen and the
 * decoders' state to see which path ran. The last test uses the default backend instead of the
 * script.
 */
#include "NvrNet/Media/HybridJPEGDecoder.hpp"
#include "NvrNet/Media/HardwareJPEGDecoder.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"
#include "NvrNet/Media/JPEGDecoderError.hpp"

#include "MediaFixtures.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

namespace {

using namespace nvr;
using media_testing::MediaFiles;
using testing_support::runOn;
using Kind = JPEGDecoderError::Kind;

// A hardware backend that plays a script: each picture is refused at once, answered later from a thread
// of its own with a status, or decoded (for real, so the picture is the true one).
class ScriptedBackend : public HardwareJPEGBackend {
public:
    // One scripted reply; a default Answer decodes the picture, so when the queue is empty every
    // picture decodes for real.
    struct Answer {
        enum class Mode { refuse, failLater, decodeLater } mode = Mode::decodeLater;
        std::int32_t status = 0;
    };

    // Consumed front first, one answer per picture handed to any session.
    std::deque<Answer> answers;
    // While nonzero, every makeSession call fails with this status and no session.
    std::int32_t sessionStatus = 0;
    // Every format asked for, failed requests included, so its size counts session attempts rather
    // than live sessions.
    std::vector<FormatDescription> sessionsMade;
    // Counts each decodeFrame call, refused ones included; tests use it to tell whether the
    // decoder asked the hardware at all.
    int picturesSeen = 0;

    // Records the request before checking sessionStatus; sessions are numbered by the count of
    // requests at creation, so the first is 1.
    SessionResult makeSession(const FormatDescription& format) override {
        sessionsMade.push_back(format);
        if (sessionStatus != 0) {
            return {sessionStatus, nullptr};
        }
        return {0, std::make_shared<Session>(*this, sessionsMade.size())};
    }

    // Joins every answer thread, so none is left running or unjoined when the backend is
    // destroyed.
    ~ScriptedBackend() override {
        for (auto& thread : threads_) {
            thread.join();
        }
    }

private:
    class Session : public HardwareJPEGSession {
    public:
        Session(ScriptedBackend& backend, std::size_t number) : backend_(backend), number_(number) {}
        // Hands every picture to the backend, so all sessions draw on one shared answer queue.
        std::int32_t decodeFrame(const SampleBuffer& sample, OutputHandler handler) override {
            return backend_.answer(sample, std::move(handler));
        }
        std::size_t number() const { return number_; }

    private:
        ScriptedBackend& backend_;
        std::size_t number_;
    };

    // A refusal returns its status at once and its handler never runs; any other answer returns 0
    // now and calls the handler later from a new thread.
    std::int32_t answer(const SampleBuffer& sample, HardwareJPEGSession::OutputHandler handler) {
        ++picturesSeen;
        // Takes a copy of the front before popping it, because the thread below keeps that copy.
        const auto next = answers.empty() ? Answer{} : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        if (next.mode == Answer::Mode::refuse) {
            return next.status;
        }
        // The thread holds its own copies of the answer, the sample and the handler, so nothing in
        // this call must stay alive for it.
        threads_.emplace_back([next, sample, handler = std::move(handler)] {
            if (next.mode == Answer::Mode::failLater) {
                handler(next.status, nullptr);
                return;
            }
            // A real decode, so the handler gets status 0 with the genuine picture.
            auto [decoded, size] = JPEGDecoder::decode(sample.data.bytes());
            handler(0, decoded->buffer());
        });
        return 0;
    }

    std::vector<std::thread> threads_;
};

using Mode = ScriptedBackend::Answer::Mode;

// A test-pattern JPEG with a format description naming JPEG and the same width and height.
SendableCMSampleBuffer jpegSample(int width, int height) {
    return SendableCMSampleBuffer(SampleBuffer{MediaFiles::shared().testPattern(width, height),
                                               FormatDescription{CodecType::jpeg, Dimensions{width, height}}});
}

// Gives nullopt when the decode succeeds and the thrown JPEGDecoderError when it fails; any other
// exception leaves the test.
template <class Decoder>
std::optional<JPEGDecoderError> failureOf(asio::io_context& context, Decoder& decoder, SendableCMSampleBuffer sample) {
    try {
        runOn(context, decoder.decode(std::move(sample)));
        return std::nullopt;
    } catch (const JPEGDecoderError& error) {
        return error;
    }
}

TEST(HardwareJPEGDecoderTest, OneSessionServesEqualFormatsAndANewSizeMakesANewOne) {
    asio::io_context context;
    auto backend = std::make_shared<ScriptedBackend>();
    HardwareJPEGDecoder decoder(context.get_executor(), backend);

    const auto a = runOn(context, decoder.decode(jpegSample(320, 240)));
    const auto b = runOn(context, decoder.decode(jpegSample(320, 240)));
    // Two pictures of equal format share the one session made for the first.
    EXPECT_EQ(backend->sessionsMade.size(), 1u);
    EXPECT_EQ(a.buffer->width(), 320);
    EXPECT_EQ(b.buffer->height(), 240);

    // A new size needs a new session, and the decoder's current format follows it.
    const auto c = runOn(context, decoder.decode(jpegSample(640, 480)));
    ASSERT_EQ(backend->sessionsMade.size(), 2u);
    EXPECT_EQ(backend->sessionsMade[1].dimensions, (Dimensions{640, 480}));
    EXPECT_EQ(c.buffer->width(), 640);
    EXPECT_EQ(decoder.currentFormat()->dimensions, (Dimensions{640, 480}));
}

TEST(HardwareJPEGDecoderTest, FailuresCarryTheirStatusAndAFailedSessionKeepsTheOldOne) {
    asio::io_context context;
    auto backend = std::make_shared<ScriptedBackend>();
    HardwareJPEGDecoder decoder(context.get_executor(), backend);

    auto noFormat = jpegSample(320, 240);
    // Without a format description the decode fails before any session is asked for.
    noFormat.buffer.formatDescription.reset();
    EXPECT_EQ(failureOf(context, decoder, noFormat), JPEGDecoderError::missingFormatDescription());
    EXPECT_TRUE(backend->sessionsMade.empty());

    // Three pictures in turn: an immediate refusal, a later failure, and a later status 0 that
    // comes with no picture; each becomes hardwareRejection carrying its own status.
    backend->answers = {{Mode::refuse, -12911}, {Mode::failLater, -8969}, {Mode::failLater, 0}};
    EXPECT_EQ(failureOf(context, decoder, jpegSample(320, 240)), JPEGDecoderError::hardwareRejection(-12911));
    EXPECT_EQ(failureOf(context, decoder, jpegSample(320, 240)), JPEGDecoderError::hardwareRejection(-8969));
    // Success without a picture is a rejection too.
    EXPECT_EQ(failureOf(context, decoder, jpegSample(320, 240)), JPEGDecoderError::hardwareRejection(0));
    // None of these failures drops the session: all three pictures went to the first one.
    EXPECT_EQ(backend->sessionsMade.size(), 1u);

    // Session creation now fails, so the 640x480 picture gets sessionCreationFailed and the
    // current format stays at 320x240.
    backend->sessionStatus = -12345;
    EXPECT_EQ(failureOf(context, decoder, jpegSample(640, 480)), JPEGDecoderError::sessionCreationFailed(-12345));
    EXPECT_EQ(decoder.currentFormat()->dimensions, (Dimensions{320, 240}));
    // The old session still serves its format.
    EXPECT_EQ(runOn(context, decoder.decode(jpegSample(320, 240))).buffer->width(), 320);
}

TEST(HybridJPEGDecoderTest, TurnsToSoftwareOnAnUnsupportedFormatUntilReset) {
    asio::io_context context;
    auto backend = std::make_shared<ScriptedBackend>();
    HybridJPEGDecoder decoder(context.get_executor(), backend);

    // Hardware first.
    EXPECT_EQ(runOn(context, decoder.decode(jpegSample(320, 240))).buffer->width(), 320);
    // One picture reached the hardware and the software pool was never built.
    EXPECT_EQ(backend->picturesSeen, 1);
    EXPECT_FALSE(decoder.softwareDecoder().pixelBufferPool());

    // Another rejection is passed on and the next picture tries the hardware again.
    backend->answers = {{Mode::failLater, -12909}};
    EXPECT_EQ(failureOf(context, decoder, jpegSample(320, 240)), JPEGDecoderError::hardwareRejection(-12909));
    // An ordinary rejection does not switch the decoder to software.
    EXPECT_FALSE(decoder.isHardwareDoomed());

    // An unsupported format: this picture and the later ones in software, without asking the hardware.
    backend->answers = {{Mode::failLater, JPEGDecoderError::unsupportedDataFormatStatus}};
    // The unsupported-format status makes the decoder redo this same picture in software and mark
    // the hardware doomed.
    EXPECT_EQ(runOn(context, decoder.decode(jpegSample(320, 240))).buffer->width(), 320);
    EXPECT_TRUE(decoder.isHardwareDoomed());
    // Three pictures reached the hardware: the first, the rejected one and the unsupported one.
    EXPECT_EQ(backend->picturesSeen, 3);
    EXPECT_EQ(runOn(context, decoder.decode(jpegSample(640, 480))).buffer->width(), 640);
    // Still three: the 640x480 picture went to software only, and the software pool was rebuilt
    // for its size.
    EXPECT_EQ(backend->picturesSeen, 3);
    EXPECT_EQ(decoder.softwareDecoder().poolDimensions(), (Dimensions{640, 480}));

    // A software failure leaves it in software.
    auto broken = jpegSample(320, 240);
    // Half the bytes give a picture that software cannot decode.
    broken.buffer.data = media_testing::truncated(broken.buffer.data, broken.buffer.data.size() / 2);
    EXPECT_EQ(failureOf(context, decoder, broken), JPEGDecoderError::imageDecodeFailed());
    EXPECT_TRUE(decoder.isHardwareDoomed());

    // Reset clears the doomed mark, so the next picture goes to the hardware again, the fourth it
    // has seen.
    runOn(context, decoder.reset());
    EXPECT_FALSE(decoder.isHardwareDoomed());
    EXPECT_EQ(runOn(context, decoder.decode(jpegSample(320, 240))).buffer->width(), 320);
    EXPECT_EQ(backend->picturesSeen, 4);
}

TEST(HybridJPEGDecoderTest, ErrorsOtherThanRejectionsPassThroughWithoutASwitch) {
    asio::io_context context;
    auto backend = std::make_shared<ScriptedBackend>();
    HybridJPEGDecoder decoder(context.get_executor(), backend);
    // An unsupported-format status from session creation stays a sessionCreationFailed error and
    // leaves the hardware in use; only a rejection with that status makes the switch.
    backend->sessionStatus = JPEGDecoderError::unsupportedDataFormatStatus;
    EXPECT_EQ(failureOf(context, decoder, jpegSample(320, 240)),
              JPEGDecoderError::sessionCreationFailed(JPEGDecoderError::unsupportedDataFormatStatus));
    EXPECT_FALSE(decoder.isHardwareDoomed());
}

TEST(HybridJPEGDecoderTest, ThePlatformBackendSendsTheFirstPictureToSoftware) {
    asio::io_context context;
    // No backend is given, so the decoder uses its default one.
    HybridJPEGDecoder decoder(context.get_executor());
    const auto decoded = runOn(context, decoder.decode(jpegSample(320, 240)));
    EXPECT_EQ(decoded.buffer->width(), 320);
    EXPECT_EQ(decoded.buffer->pixelFormat(), PixelBuffer::formatBGRA);
    // The picture still comes back in BGRA while the hardware is marked doomed, so the default
    // backend rejected it as unsupported.
    EXPECT_TRUE(decoder.isHardwareDoomed());
    // A session for 320x240 was made before that rejection, so the hardware decoder keeps that
    // format.
    EXPECT_EQ(decoder.hardwareDecoder().currentFormat()->dimensions, (Dimensions{320, 240}));

    runOn(context, decoder.reset());
    // After reset the hardware is tried once more and is doomed again.
    EXPECT_EQ(runOn(context, decoder.decode(jpegSample(640, 480))).buffer->width(), 640);
    EXPECT_TRUE(decoder.isHardwareDoomed());

    // A plain hardware decoder with the default backend passes that same rejection on instead of
    // switching.
    HardwareJPEGDecoder hardware(context.get_executor());
    EXPECT_EQ(failureOf(context, hardware, jpegSample(320, 240)),
              JPEGDecoderError::hardwareRejection(JPEGDecoderError::unsupportedDataFormatStatus));
}

} // namespace
