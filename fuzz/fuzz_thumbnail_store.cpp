// The thumbnail reader on an outside index and images file. The input is split at its first byte's
// position into index bytes and images-file bytes. Beyond not crashing: a reader index that opens has one
// record per 24 bytes after its header, and every picture it returns lies inside the images file.
#include "NvrNet/Media/ThumbnailStore.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const std::string& imagesPath() {
    static const std::string path = "/tmp/fuzz_thumbnail_images." + std::to_string(::getpid());
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(size - 1, std::size_t{data[0]} * 2);
    std::span<const std::uint8_t> index(data + 1, split);
    std::span<const std::uint8_t> images(data + 1 + split, size - 1 - split);
    if (FILE* file = std::fopen(imagesPath().c_str(), "wb")) {
        std::fwrite(images.data(), 1, images.size(), file);
        std::fclose(file);
    }
    try {
        auto reader = nvr::ThumbnailReader::fromIndexBytes(index, imagesPath());
        if (reader.count() != (index.size() - 8) / nvr::ImageRecord::byteSize) {
            std::abort();
        }
        std::size_t total = 0;
        for (std::size_t i = 0; i <= reader.count(); ++i) {
            try {
                auto picture = reader.imageData(i);
                if (picture.size() > images.size() || reader.imageRecord(i).offset + picture.size() > images.size()) {
                    std::abort();
                }
                total += picture.size();
            } catch (const std::system_error& error) {
                if (error.code().category() != nvr::thumbnailReaderCategory() || error.code().value() != 4) {
                    std::abort();
                }
            }
        }
        (void)total;
    } catch (const std::system_error& error) {
        if (error.code().category() != nvr::thumbnailReaderCategory()) {
            std::abort();
        }
    }
    return 0;
}
