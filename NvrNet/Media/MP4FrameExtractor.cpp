/*
 * Decodes the first picture of an MP4 clip held in memory into an upright BGRA pixel buffer, using
 * FFmpeg. extractFrameFromMP4 moves the bytes into blocking work, writes them to a TemporaryClip
 * and runs firstPicture on its path. firstPicture opens the file through openClip's restricted MP4
 * demuxer, decodes with decodeFirstFrame and converts with swscale. When quarterTurns asks for it,
 * it then copies the pixels into a buffer turned by 90, 180 or 270 degrees. Each FFmpeg object is
 * held by a unique_ptr with a matching closer, so a throw from check releases whatever was already
 * opened.
 */
#include "NvrNet/Media/MP4FrameExtractor.hpp"

#include "NvrNet/Media/BlockingWork.hpp"
#include "Platform/Text/Uuid.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace nvr {

namespace {

// av_strerror always writes a terminated string into the zeroed buffer, including for codes it
// does not know.
std::string ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reports failure as a negative code; zero and positive results, such as a stream index,
// pass.
void check(int code, const char* step) {
    if (code < 0) {
        throw FFmpegError(step, code);
    }
}

// The clip's bytes in a file of its own that exists exactly as long as this object.
class TemporaryClip {
public:
    explicit TemporaryClip(const std::vector<std::uint8_t>& data)
        : path_((std::filesystem::temp_directory_path() / (platform::Uuid::random().string() + ".mp4")).string()) {
        // O_EXCL fails rather than open an existing file of the same name, and 0600 keeps the file
        // private to its owner.
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), "create " + path_);
        }
        std::size_t written = 0;
        while (written < data.size()) {
            ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A constructor that throws gets no destructor call, so each failure path here removes
            // the file itself.
            if (n < 0) {
                int error = errno;
                ::close(fd);
                ::unlink(path_.c_str());
                throw std::system_error(error, std::generic_category(), "write " + path_);
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) {
            int error = errno;
            ::unlink(path_.c_str());
            throw std::system_error(error, std::generic_category(), "close " + path_);
        }
    }
    ~TemporaryClip() { ::unlink(path_.c_str()); }
    TemporaryClip(const TemporaryClip&) = delete;
    TemporaryClip& operator=(const TemporaryClip&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Clockwise quarter turns that make the picture upright, from the stream's display matrix.
int quarterTurns(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) {
        return 0;
    }
    double counterClockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(counterClockwise)) {
        return 0;
    }
    // The library gives the angle counter-clockwise; negating it turns it into clockwise steps.
    // For example, 270 gives lround(-3) % 4 = -3, which is corrected to 1 below; -90 gives 1
    // directly.
    long turns = std::lround(-counterClockwise / 90.0) % 4;
    return static_cast<int>(turns < 0 ? turns + 4 : turns);
}

// The first decoded frame of the best video stream.
std::unique_ptr<AVFrame, FrameFreer> decodeFirstFrame(AVFormatContext* format, int streamIndex, AVCodecContext* codec) {
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) {
        throw FFmpegError("allocate", AVERROR(ENOMEM));
    }
    // Set once end of file has been reached and the decoder was sent a null packet to flush the
    // frames it holds.
    bool draining = false;
    for (;;) {
        // Receiving is tried before each read, so frames buffered inside the decoder come out
        // first. EAGAIN means it needs more input.
        int received = avcodec_receive_frame(codec, frame.get());
        if (received == 0) {
            return frame;
        }
        if (received != AVERROR(EAGAIN)) {
            check(received, "decode");
        }
        // After the flush, EAGAIN would mean no frame will ever come, so the clip counts as ending
        // early.
        if (draining) {
            throw FFmpegError("decode", AVERROR_EOF);
        }
        int read = av_read_frame(format, packet.get());
        if (read == AVERROR_EOF) {
            draining = true;
            check(avcodec_send_packet(codec, nullptr), "decode");
            continue;
        }
        check(read, "read");
        // Packets of other streams are dropped. The packet is unreferenced before the send result
        // is checked, so it is empty again for the next read even when sending fails.
        if (packet->stream_index == streamIndex) {
            int sent = avcodec_send_packet(codec, packet.get());
            av_packet_unref(packet.get());
            check(sent, "decode");
        } else {
            av_packet_unref(packet.get());
        }
    }
}

// Only the MP4 demuxer, reading only the one file it was given: left to probe, FFmpeg would also take a
// playlist or a manifest (and open the files it names) or a still image.
AVFormatContext* openClip(const std::string& path) {
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    if (mp4 == nullptr) {
        throw FFmpegError("open", AVERROR_DEMUXER_NOT_FOUND);
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", mp4->name, 0);
    // External data references of a track would name other files.
    av_dict_set(&options, "enable_drefs", "0", 0);
    AVFormatContext* opened = nullptr;
    const int result = avformat_open_input(&opened, path.c_str(), mp4, &options);
    // The options the demuxer did not consume are left in the dictionary, so it is freed on both
    // paths.
    av_dict_free(&options);
    check(result, "open");
    return opened;
}

PixelBufferRef firstPicture(const std::string& path) {
    std::unique_ptr<AVFormatContext, FormatCloser> format(openClip(path));
    check(avformat_find_stream_info(format.get(), nullptr), "find stream info");
    const AVCodec* decoder = nullptr;
    int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    check(streamIndex, "find video stream");
    AVStream* stream = format->streams[streamIndex];
    // Locals are destroyed in reverse order, so the frame and the decoder are freed before the
    // format context closes.
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    if (!codec) {
        throw FFmpegError("allocate decoder", AVERROR(ENOMEM));
    }
    check(avcodec_parameters_to_context(codec.get(), stream->codecpar), "decoder parameters");
    check(avcodec_open2(codec.get(), decoder, nullptr), "open decoder");
    auto frame = decodeFirstFrame(format.get(), streamIndex, codec.get());

    const int width = frame->width;
    const int height = frame->height;
    std::unique_ptr<SwsContext, ScaleFreer> scale(
        sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_BGRA,
                       SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) {
        throw FFmpegError("convert to BGRA", AVERROR(EINVAL));
    }
    const int turns = quarterTurns(stream);
    // An odd number of turns swaps width and height: a 640×480 picture with one turn becomes
    // 480×640.
    auto upright = PixelBuffer::create(turns % 2 ? height : width, turns % 2 ? width : height);
    // With no turn the picture is converted straight into the result buffer; otherwise it goes
    // into a scratch buffer of the source size.
    auto converted = turns == 0 ? upright : PixelBuffer::create(width, height);
    if (!upright || !converted) {
        throw FFmpegError("allocate picture", AVERROR(ENOMEM));
    }
    {
        // The write lock ends with this block, before the scratch buffer is read under a read lock
        // below.
        PixelBuffer::WriteLock lock(*converted);
        std::uint8_t* planes[4] = {lock.baseAddress(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(converted->bytesPerRow()), 0, 0, 0};
        // The scratch buffer's own row stride is passed, because its rows may be longer than width
        // × 4 bytes.
        check(sws_scale(scale.get(), frame->data, frame->linesize, 0, height, planes, strides), "convert to BGRA");
    }
    if (turns == 0) {
        return upright;
    }
    PixelBuffer::ReadLock from(*converted);
    PixelBuffer::WriteLock to(*upright);
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    for (std::size_t y = 0; y < static_cast<std::size_t>(upright->height()); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(to.baseAddress() + y * upright->bytesPerRow());
        for (std::size_t x = 0; x < static_cast<std::size_t>(upright->width()); ++x) {
            std::size_t sy = 0;
            std::size_t sx = 0;
            switch (turns) {
            // Each target pixel (x, y) is fetched from the source. With one clockwise turn, target
            // column x takes source row h−1−x, so the source's bottom row becomes the left column.
            case 1: // clockwise
                sy = h - 1 - x;
                sx = y;
                break;
            case 2:
                sy = h - 1 - y;
                sx = w - 1 - x;
                break;
            default: // counter-clockwise
                sy = x;
                sx = w - 1 - y;
                break;
            }
            // Four bytes per pixel in BGRA; memcpy avoids reading a possibly unaligned 32-bit
            // value from the source row.
            std::memcpy(&row[x], from.baseAddress() + sy * converted->bytesPerRow() + sx * 4, 4);
        }
    }
    return upright;
}

} // namespace

FFmpegError::FFmpegError(const std::string& step, int code)
    : std::runtime_error(step + ": " + ffmpegText(code)), code_(code) {}

asio::awaitable<PixelBufferRef> extractFrameFromMP4(std::vector<std::uint8_t> data) {
    // The clip file lives for the whole decode; it is removed when `clip` goes out of scope, after
    // firstPicture has closed FFmpeg's handle on it.
    co_return co_await runBlocking([data = std::move(data)]() -> PixelBufferRef {
        TemporaryClip clip(data);
        return firstPicture(clip.path());
    });
}

} // namespace nvr
