/*
 * Stores thumbnails as an images file plus an index of records. The serialized writer appends
 * picture bytes at a running offset and keeps one metadata record per picture in memory. finish
 * writes the index through replaceFileAtomically, then syncs and closes the images file. The
 * reader parses an index into records and reads a picture's bytes from its offset up to the next
 * record's offset, or to the end of the file. Reader failures use their own error category with
 * codes 1 to 4.
 */
#include "NvrNet/Media/ThumbnailStore.hpp"

#include "NvrNet/Media/AtomicFile.hpp"
#include "NvrNet/Media/LittleEndian.hpp"
#include "Platform/Text/Unicode.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvr {

namespace {

class ThumbnailReaderCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "ThumbnailReader"; }
    // The codes are the ones readerFailure is given; any other number gets a generic message.
    std::string message(int code) const override {
        switch (code) {
        case 1:
            return "The thumbnail index is too short.";
        case 2:
            return "The file is not a thumbnail index.";
        case 3:
            return "The size of the thumbnail images file is unknown.";
        case 4:
            return "The thumbnail index does not fit its images file.";
        default:
            return "Thumbnail reader error " + std::to_string(code) + ".";
        }
    }
};

[[noreturn]] void readerFailure(int code) {
    throw std::system_error(code, thumbnailReaderCategory());
}
// errno is read at the throw, so this must be called right after the failing call, before anything
// else can change errno.
[[noreturn]] void systemFailure(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Writes all of `bytes` at `offset`; throws the system's error.
void writeAllAt(int fd, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    std::size_t written = 0;
    while (written < size) {
        // pwrite uses an explicit offset and does not move the file position; a short write loops
        // for the rest, and EINTR retries.
        ssize_t n = ::pwrite(fd, bytes + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            systemFailure("write thumbnail images");
        }
        written += static_cast<std::size_t>(n);
    }
}

// Reads until end of file in 64 KiB chunks on the stack, growing the vector as it goes.
std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        systemFailure("open " + path);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before close, which may overwrite it.
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "read " + path);
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

// A function-local static gives one instance; error codes compare categories by address.
const std::error_category& thumbnailReaderCategory() {
    static const ThumbnailReaderCategory category;
    return category;
}

// ---- writer ----

ThumbnailWriter::ThumbnailWriter(std::string imageFilePath, std::string metadataFilePath, std::string codec,
                                 asio::any_io_executor executor)
    : SerializedObject(executor), imageFilePath_(std::move(imageFilePath)),
      metadataFilePath_(std::move(metadataFilePath)) {
    // The codec is copied into four fixed bytes, so any other length is refused before the file is
    // touched.
    if (codec.size() != 4 || !platform::isValidUtf8(codec)) {
        throw std::invalid_argument("The codec of a thumbnail store must be exactly four UTF-8 bytes.");
    }
    std::memcpy(codecCode_.data(), codec.data(), 4);
    // O_CREAT without O_TRUNC keeps an existing file's bytes, which the seek below then appends
    // after.
    imageFileHandle_ = ::open(imageFilePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (imageFileHandle_ < 0) {
        systemFailure("open " + imageFilePath_);
    }
    off_t end = ::lseek(imageFileHandle_, 0, SEEK_END);
    if (end < 0) {
        int error = errno;
        ::close(imageFileHandle_);
        throw std::system_error(error, std::generic_category(), "seek " + imageFilePath_);
    }
    if (end != 0) {
        // An existing store is extended; its header is neither read nor checked.
        currentOffset_ = static_cast<std::uint64_t>(end);
        return;
    }
    // A 16-byte header: magic, the four codec bytes, then 1 and 0 as 4-byte little-endian numbers.
    std::vector<std::uint8_t> header{'V', 'T', 'I', 'M'};
    header.insert(header.end(), codecCode_.begin(), codecCode_.end());
    little_endian::append(header, 1, 4);
    little_endian::append(header, 0, 4);
    try {
        writeAllAt(imageFileHandle_, header.data(), header.size(), 0);
    } catch (...) {
        ::close(imageFileHandle_);
        throw;
    }
    currentOffset_ = imagesHeaderSize;
}

ThumbnailWriter::~ThumbnailWriter() {
    if (imageFileHandle_ >= 0) {
        ::close(imageFileHandle_);
    }
}

asio::awaitable<void> ThumbnailWriter::append(ByteBuffer imageData, std::uint64_t timestampFILETIME) {
    return serialized([this, imageData = std::move(imageData), timestampFILETIME]() -> asio::awaitable<void> {
        // The length is stored in a 32-bit record field, so anything larger could not be recorded.
        if (imageData.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::invalid_argument("A thumbnail picture must be smaller than 4 GiB.");
        }
        // finish sets the handle to -1, so appends after it fail here.
        if (imageFileHandle_ < 0) {
            throw std::system_error(EBADF, std::generic_category(), "the thumbnail writer has finished");
        }
        // The record is added and the offset moved only after the write succeeds. Example: at
        // offset 16, a 1000-byte picture gets a record with offset 16 and length 1000, and the
        // next picture starts at 1016.
        writeAllAt(imageFileHandle_, imageData.data(), imageData.size(), currentOffset_);
        metadataRecords_.push_back({timestampFILETIME, currentOffset_, static_cast<std::uint32_t>(imageData.size())});
        currentOffset_ += imageData.size();
        co_return;
    });
}

asio::awaitable<void> ThumbnailWriter::finish() {
    return serialized([this]() -> asio::awaitable<void> {
        // Index layout: magic, version 1, record size, then for each record an 8-byte timestamp,
        // 8-byte offset and 4-byte length, all little-endian.
        std::vector<std::uint8_t> index{'V', 'T', 'D', 'B'};
        index.reserve(indexHeaderSize + indexRecordSize * metadataRecords_.size());
        little_endian::append(index, 1, 4);
        little_endian::append(index, indexRecordSize, 4);
        for (const auto& record : metadataRecords_) {
            little_endian::append(index, record.timestampFILETIME, 8);
            little_endian::append(index, record.offset, 8);
            little_endian::append(index, record.length, 4);
        }
        replaceFileAtomically(metadataFilePath_, index);
        if (imageFileHandle_ >= 0) {
            if (::fsync(imageFileHandle_) != 0) {
                systemFailure("sync " + imageFilePath_);
            }
            // The handle is cleared before close, so a failed close is not retried by the
            // destructor and later appends fail cleanly.
            int fd = imageFileHandle_;
            imageFileHandle_ = -1;
            if (::close(fd) != 0) {
                systemFailure("close " + imageFilePath_);
            }
        }
        co_return;
    });
}

asio::awaitable<std::vector<ThumbnailMetadata>> ThumbnailWriter::records() {
    // Going through the serializer returns a copy that no queued append is changing.
    return serialized([this]() -> asio::awaitable<std::vector<ThumbnailMetadata>> { co_return metadataRecords_; });
}

// ---- reader ----

ThumbnailReader::ThumbnailReader(const std::string& indexPath, std::string imagesPath)
    : ThumbnailReader(fromIndexBytes(readWholeFile(indexPath), std::move(imagesPath))) {}

// Checks an 8-byte header and requires the rest to be whole records. Each record yields fields
// read at 0, 8, 16 and 20 bytes into it.
ThumbnailReader ThumbnailReader::fromIndexBytes(std::span<const std::uint8_t> index, std::string imagesPath) {
    constexpr std::size_t headerSize = 8;
    if (index.size() < headerSize) {
        readerFailure(1);
    }
    if (std::memcmp(index.data(), "vtdb", 4) != 0 || std::memcmp(index.data() + 4, "vt00", 4) != 0) {
        readerFailure(2);
    }
    const std::size_t area = index.size() - headerSize;
    if (area % ImageRecord::byteSize != 0) {
        readerFailure(2);
    }
    std::vector<ImageRecord> records;
    records.reserve(area / ImageRecord::byteSize);
    for (std::size_t at = headerSize; at < index.size(); at += ImageRecord::byteSize) {
        const std::uint8_t* r = index.data() + at;
        records.push_back({little_endian::read(r, 8), little_endian::read(r + 8, 8),
                           static_cast<std::uint32_t>(little_endian::read(r + 16, 4)),
                           static_cast<std::uint32_t>(little_endian::read(r + 20, 4))});
    }
    return ThumbnailReader(std::move(records), std::move(imagesPath));
}

// Position out of range is reported as code 4.
const ImageRecord& ThumbnailReader::imageRecord(std::size_t position) const {
    if (position >= records_.size()) {
        readerFailure(4);
    }
    return records_[position];
}

void ThumbnailReader::forEachRecord(const std::function<void(const ImageRecord&)>& action) const {
    for (const auto& record : records_) {
        action(record);
    }
}

// Example: records at offsets 16 and 1016 give the first picture 1000 bytes; the last picture runs
// to the end of the file.
std::vector<std::uint8_t> ThumbnailReader::imageData(std::size_t position) const {
    const std::uint64_t start = imageRecord(position).offset;
    struct stat info {};
    // The file is stat'ed on each call, so pictures appended since the reader was made are seen.
    if (::stat(imagesFile_.c_str(), &info) != 0) {
        systemFailure("stat " + imagesFile_);
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (start > fileSize) {
        readerFailure(4);
    }
    std::uint64_t length = fileSize - start;
    if (position + 1 < records_.size()) {
        const std::uint64_t next = records_[position + 1].offset;
        // Offsets must rise and stay within the file, otherwise the length would wrap or reach
        // past the end.
        if (next < start || next > fileSize) {
            readerFailure(4);
        }
        length = next - start;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    int fd = ::open(imagesFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        systemFailure("open " + imagesFile_);
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "read " + imagesFile_);
        }
        if (n == 0) {
            break; // the file shrank since its size was read
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Trims the buffer to the bytes actually read.
    bytes.resize(got);
    return bytes;
}

} // namespace nvr
