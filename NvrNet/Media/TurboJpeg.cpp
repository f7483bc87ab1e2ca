#include "NvrNet/Media/TurboJpeg.hpp"

#include <turbojpeg.h>

#include <climits>
#include <memory>

namespace nvr::turbojpeg {

namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

using Handle = std::unique_ptr<void, HandleDeleter>;

Handle& threadHandle() {
    thread_local Handle handle(tjInitDecompress());
    if (!handle) {
        handle.reset(tjInitDecompress());
    }
    return handle;
}

// After a failure libjpeg-turbo 2.x can leave the decompressor inside a half-read header, and the
// warning mode of the last decode stays with the handle; the next picture gets a fresh handle instead.
void discardAfterFailure(Handle& handle) {
    handle.reset(tjInitDecompress());
}

// Warnings stop the decode (they fail it anyway), so damaged data costs no work past the damage, and a
// progressive picture with an absurd number of scans is refused.
constexpr int decodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

} // namespace

std::optional<Dimensions> readHeader(const std::uint8_t* data, std::size_t size) {
    auto& handle = threadHandle();
    if (!handle || !data || size == 0 || size > ULONG_MAX) {
        return std::nullopt;
    }
    // Data that ends before the frame header leaves the outputs untouched and still reports success.
    int width = 0;
    int height = 0;
    int subsampling = -1;
    int colorspace = -1;
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0) {
        discardAfterFailure(handle);
        return std::nullopt;
    }
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return Dimensions{width, height};
}

bool decode(const std::uint8_t* data, std::size_t size, PixelBuffer& target, Layout layout) {
    auto& handle = threadHandle();
    if (!handle || !data || size == 0 || size > ULONG_MAX || target.bytesPerRow() > INT_MAX ||
        target.width() > INT_MAX || target.height() > INT_MAX) {
        return false;
    }
    PixelBuffer::WriteLock lock(target);
    if (!lock.baseAddress()) {
        return false;
    }
    const int format = layout == Layout::bgra ? TJPF_BGRA : TJPF_BGRX;
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), lock.baseAddress(),
                      static_cast<int>(target.width()), static_cast<int>(target.bytesPerRow()),
                      static_cast<int>(target.height()), format, decodeFlags) != 0) {
        discardAfterFailure(handle);
        return false;
    }
    return true;
}

} // namespace nvr::turbojpeg
