#pragma once

// A thumbnail store: many small encoded pictures of one codec in one images file ("VTIM", the four codec
// bytes, 1, 0, then the pictures back to back), plus an index of each picture's FILETIME and place.
//
// The writer and the reader know different index layouts, and a reader fails (code 2) on the writer's:
//   written: "VTDB", u32 1, u32 20, then 20-byte records {u64 timestamp, u64 offset, u32 length}
//   read:    "vtdb" "vt00", then 24-byte records {u64 timestamp, u64 offset, u32 length, u32 padding}
// All integers are little-endian.

#include "NvrAPI/ByteBuffer.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace nvr {

// The reader's own failures, in the error domain "ThumbnailReader":
//   1 the index is shorter than its 8-byte header; 2 it is not a reader index (magic, or a record area that
//   is not a whole number of records); 3 the images file has no size; 4 the index does not fit the images
//   file (a position at or beyond count, offsets that decrease, an offset past the images file).
const std::error_category& thumbnailReaderCategory();

struct ThumbnailMetadata {
    std::uint64_t timestampFILETIME = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const ThumbnailMetadata&) const = default;
};

struct ImageRecord {
    static constexpr std::size_t byteSize = 24;
    std::uint64_t timestamp = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0; // not used to read a picture
    std::uint32_t _padding = 0;
    bool operator==(const ImageRecord&) const = default;
};

// Creates or extends a store. A serialized object: its operations run one at a time in call order. File
// failures are thrown as std::system_error with the system's errno.
class ThumbnailWriter : public platform::SerializedObject {
public:
    static constexpr std::size_t imagesHeaderSize = 16;
    static constexpr std::size_t indexHeaderSize = 12;
    static constexpr std::size_t indexRecordSize = 20;

    // Opens (creating it when missing) the images file; an empty one gets its header. Throws
    // std::invalid_argument, touching nothing, for a codec text that is not exactly four UTF-8 bytes.
    ThumbnailWriter(std::string imageFilePath, std::string metadataFilePath, std::string codec,
                    asio::any_io_executor executor = platform::EventLoopGroup::shared().executor());
    ~ThumbnailWriter();
    ThumbnailWriter(const ThumbnailWriter&) = delete;
    ThumbnailWriter& operator=(const ThumbnailWriter&) = delete;

    // Writes the picture at the end of the images file and remembers its record. A picture of 4 GiB or more
    // is refused with std::invalid_argument before anything is written; a failed write leaves the writer's
    // state as it was.
    asio::awaitable<void> append(ByteBuffer imageData, std::uint64_t timestampFILETIME);
    // Replaces the index atomically with this writer's records, then syncs and closes the images file.
    asio::awaitable<void> finish();

    // The records appended so far (for tests and callers that keep their own index).
    asio::awaitable<std::vector<ThumbnailMetadata>> records();

private:
    int imageFileHandle_ = -1;
    std::string imageFilePath_;
    std::string metadataFilePath_;
    std::uint64_t currentOffset_ = 0;
    std::array<std::uint8_t, 4> codecCode_{};
    std::vector<ThumbnailMetadata> metadataRecords_;
};

// Reads pictures out of an images file through a reader index. Immutable after creation and safe to share;
// each read opens the images file anew. Its own failures are std::system_error in thumbnailReaderCategory();
// file failures are std::system_error with the system's errno.
class ThumbnailReader {
public:
    ThumbnailReader(const std::string& indexPath, std::string imagesPath);
    // The same from index bytes already in memory.
    static ThumbnailReader fromIndexBytes(std::span<const std::uint8_t> index, std::string imagesPath);

    std::size_t count() const { return records_.size(); }
    const std::vector<ImageRecord>& records() const { return records_; }
    // Code 4 for a position at or beyond count.
    const ImageRecord& imageRecord(std::size_t position) const;
    void forEachRecord(const std::function<void(const ImageRecord&)>& action) const;

    // The picture at `position`: from its offset to the next record's offset, or to the end of the images
    // file for the last one. Code 4 when the offsets decrease there or lie past the images file.
    std::vector<std::uint8_t> imageData(std::size_t position) const;

private:
    ThumbnailReader(std::vector<ImageRecord> records, std::string imagesPath)
        : records_(std::move(records)), imagesFile_(std::move(imagesPath)) {}
    std::vector<ImageRecord> records_;
    std::string imagesFile_;
};

} // namespace nvr
