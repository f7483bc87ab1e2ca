// The first picture of an MP4 clip from outside bytes. Beyond not crashing: only the reader's own errors
// leave it, and a picture that comes back has a size.
#include "NvrNet/Media/MP4FrameExtractor.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    // The reader's temporary clips go to a folder of this process, where nothing else lies that a reference
    // inside a clip could name.
    static std::string folder = "/tmp/fuzz_mp4_frame.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::setenv("TMPDIR", folder.c_str(), 1) != 0) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::asio::io_context loop;
    std::exception_ptr failure;
    nvr::PixelBufferRef picture;
    boost::asio::co_spawn(loop, nvr::extractFrameFromMP4(std::vector<std::uint8_t>(data, data + size)),
                          [&](std::exception_ptr error, nvr::PixelBufferRef result) {
                              failure = error;
                              picture = std::move(result);
                          });
    loop.run();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const nvr::FFmpegError& error) {
            if (error.code() >= 0) {
                std::abort();
            }
        } catch (const std::system_error&) {
        }
        return 0;
    }
    if (!picture || picture->width() <= 0 || picture->height() <= 0) {
        std::abort();
    }
    return 0;
}
