/*
 * Reads and writes the MJPEG recording file laid out in the header. The writer keeps frames in
 * memory until finalize(), which checks every value against the widths of the format's fields
 * before anything is written. On a blocking-work thread, finalize() then lays out header, index
 * and pictures with buildFile and passes the bytes to replaceFileAtomically. readMetadata reads
 * only the header with read(2), while read maps the whole file and hands it to parse. Both go
 * through readHeader, and parse checks each index entry against the picture area before copying a
 * picture.
 */
#include "NvrNet/Media/MJPEGFile.hpp"

#include "NvrNet/Media/AtomicFile.hpp"
#include "NvrNet/Media/BlockingWork.hpp"
#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/LittleEndian.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvr {

namespace {

constexpr std::uint16_t formatVersion = 1;
// 2^63; values at or above it would turn negative when cast to std::int64_t.
constexpr std::uint64_t belowSignedLimit = std::uint64_t{1} << 63;

// A value the format stores as below 2^63; anything above is no file this format can hold.
std::uint64_t checkedBelow63(std::uint64_t value) {
    // For example, 0x8000000000000000 throws, while 0x7FFFFFFFFFFFFFFF passes. This keeps the
    // casts of filetimes and the recording start to std::int64_t non-negative.
    if (value >= belowSignedLimit) {
        throw MJPEGError::corruptedFile();
    }
    return value;
}

// The decoded header fields; recordingStart passed checkedBelow63 and so is never negative.
struct Header {
    std::uint64_t frameCount;
    std::int64_t recordingStart;
    std::uint32_t width;
    std::uint32_t height;
};

// Needs 38 readable bytes at `bytes`; both callers check this before calling. The fixed fields are
// checked first (magic at 0, version at 4, header size at 14), so no count is taken from a file of
// another kind. The frame count sits at 6, the start at 22, and the width and height at 30 and 34.
Header readHeader(const std::uint8_t* bytes) {
    if (std::memcmp(bytes, "MJPG", 4) != 0) {
        throw MJPEGError::invalidMagic();
    }
    if (little_endian::read(bytes + 4, 2) != formatVersion) {
        throw MJPEGError::unsupportedVersion();
    }
    if (little_endian::read(bytes + 14, 8) != MJPEGFileReader::headerSize) {
        throw MJPEGError::corruptedFile();
    }
    return Header{checkedBelow63(little_endian::read(bytes + 6, 8)),
                  static_cast<std::int64_t>(checkedBelow63(little_endian::read(bytes + 22, 8))),
                  static_cast<std::uint32_t>(little_endian::read(bytes + 30, 4)),
                  static_cast<std::uint32_t>(little_endian::read(bytes + 34, 4))};
}

// Built on first use and shared by every parse call, since the reader's methods are static.
const platform::SystemLog& readerLog() {
    static const platform::SystemLog log("Pellucam", "MJPEGFileReader");
    return log;
}

// Writes no frame count of its own: the index has exactly frames.size() entries, and each offset
// is the running sum of the picture lengths before it. For example, pictures of 100 and 250 bytes
// get offsets 0 and 100.
std::vector<std::uint8_t> buildFile(const std::vector<Frame>& frames, std::int64_t recordingStart,
                                    Dimensions dimensions) {
    std::size_t pictureBytes = 0;
    for (const auto& frame : frames) {
        pictureBytes += frame.originalBuffer.size();
    }
    std::vector<std::uint8_t> out;
    // Reserves the exact final size, so the appends below never reallocate.
    out.reserve(MJPEGFileReader::headerSize + MJPEGFileReader::indexEntrySize * frames.size() + pictureBytes);
    out.insert(out.end(), {'M', 'J', 'P', 'G'});
    little_endian::append(out, formatVersion, 2);
    little_endian::append(out, frames.size(), 8);
    little_endian::append(out, MJPEGFileReader::headerSize, 8);
    little_endian::append(out, static_cast<std::uint64_t>(recordingStart), 8);
    little_endian::append(out, static_cast<std::uint64_t>(dimensions.width), 4);
    little_endian::append(out, static_cast<std::uint64_t>(dimensions.height), 4);
    std::uint64_t offset = 0;
    for (const auto& frame : frames) {
        little_endian::append(out, static_cast<std::uint64_t>(frame.filetime), 8);
        little_endian::append(out, offset, 8);
        little_endian::append(out, frame.originalBuffer.size(), 4);
        offset += frame.originalBuffer.size();
    }
    for (const auto& frame : frames) {
        out.insert(out.end(), frame.originalBuffer.data(), frame.originalBuffer.data() + frame.originalBuffer.size());
    }
    return out;
}

// Reads errno at the throw, so it must be called right after the failed system call, before
// anything else can change errno.
[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A read-only mapping of a whole file, unmapped on every path out.
class MappedFile {
public:
    // Callers pass the size from fstat and never zero, because mmap rejects an empty mapping.
    MappedFile(int fd, std::size_t size) : size_(size) {
        // Populated at once: the reader touches every page, and one fault per page costs more than the copy.
        data_ = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data_ == MAP_FAILED) {
            throwSystemError("mmap");
        }
    }
    ~MappedFile() { ::munmap(data_, size_); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

private:
    void* data_;
    std::size_t size_;
};

class FileDescriptor {
public:
    explicit FileDescriptor(const std::string& path) {
        struct stat info {};
        // stat only tells a missing file apart. Any other stat failure falls through to open,
        // which reports its own errno.
        if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            throw MJPEGError::fileNotFound();
        }
        // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throwSystemError("open");
        }
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace

std::string_view MJPEGError::caseName(Kind kind) noexcept {
    switch (kind) {
    case Kind::ioError:
        return "ioError";
    case Kind::invalidMagic:
        return "invalidMagic";
    case Kind::unsupportedVersion:
        return "unsupportedVersion";
    case Kind::corruptedFile:
        return "corruptedFile";
    case Kind::fileNotFound:
        return "fileNotFound";
    case Kind::writeFailed:
        return "writeFailed";
    case Kind::tooManyFrames:
        return "tooManyFrames";
    case Kind::emptyFile:
        return "emptyFile";
    }
    return "unknown";
}

std::string MJPEGError::userMessage() const {
    return genericErrorMessage("MJPEGError", static_cast<int>(kind_));
}

std::string MJPEGError::debugDescription() const {
    std::string out(caseName(kind_));
    // Only ioError carries text; the other kinds print just their name.
    if (kind_ == Kind::ioError) {
        out += "(" + quotedForDebug(text_) + ")";
    }
    return out;
}

MJPEGFileWriter::MJPEGFileWriter(std::string filename, Dimensions dimensions)
    : path_(std::move(filename)), dimensions_(dimensions) {
    log_.debug("MJPEGFileWriter initialized: " + path_);
}

void MJPEGFileWriter::append(const Frame& frame) {
    frames_.push_back(frame);
}

asio::awaitable<void> MJPEGFileWriter::finalize() {
    // These checks all run before the blocking work, so a rejected call leaves the file untouched.
    if (frames_.empty()) {
        log_.error("finalize() called with no frames");
        throw MJPEGError::emptyFile();
    }
    // Width and height are held in wider signed fields, but the format stores them in 4 bytes; so
    // does each picture length.
    constexpr std::int64_t max32 = std::numeric_limits<std::uint32_t>::max();
    if (dimensions_.width < 0 || dimensions_.width > max32 || dimensions_.height < 0 || dimensions_.height > max32) {
        log_.error("Failed to write MJPEG file: the picture size " + dimensions_.description() +
                   " does not fit the format");
        throw MJPEGError::writeFailed();
    }
    for (const auto& frame : frames_) {
        if (frame.originalBuffer.size() > static_cast<std::size_t>(max32)) {
            log_.error("Failed to write MJPEG file: a picture of 4 GiB or more does not fit the format");
            throw MJPEGError::writeFailed();
        }
        // The reader takes filetimes as values below 2^63: a negative one would make the whole file unreadable.
        if (frame.filetime < 0) {
            log_.error("Failed to write MJPEG file: the filetime " + std::to_string(frame.filetime) +
                       " is before 1601 and does not fit the format");
            throw MJPEGError::writeFailed();
        }
    }
    // The copy is what gets written: frames appended while the write runs belong to the next one.
    co_await runBlocking([frames = frames_, start = frames_.front().filetime, dimensions = dimensions_, path = path_,
                          log = log_]() -> int {
        // Every capture is by value, so the blocking work reads none of the writer's members.
        try {
            auto bytes = buildFile(frames, start, dimensions);
            replaceFileAtomically(path, bytes);
            log.info("MJPEG file written: " + std::filesystem::path(path).filename().string() + ", frames: " +
                     std::to_string(frames.size()) + ", size: " + std::to_string(bytes.size()) + " bytes");
        } catch (const std::system_error& error) {
            std::string text = std::strerror(error.code().value());
            log.error("Failed to write MJPEG file: " + text);
            throw MJPEGError::ioError(text);
        }
        return 0;
    });
}

MJPEGFileReader::FileMetadata MJPEGFileReader::readMetadata(const std::string& path) {
    FileDescriptor file(path);
    // Only the header is read; the frame count is returned without being checked against the
    // file's size.
    std::uint8_t header[headerSize];
    std::size_t got = 0;
    // read(2) may return fewer bytes than asked for, so the loop keeps going. EINTR retries, and 0
    // means end of file.
    while (got < headerSize) {
        ssize_t n = ::read(file.get(), header + got, headerSize - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError("read");
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < headerSize) {
        throw MJPEGError::corruptedFile();
    }
    Header h = readHeader(header);
    return FileMetadata{h.recordingStart, Dimensions{h.width, h.height}, static_cast<std::int64_t>(h.frameCount)};
}

std::vector<Frame> MJPEGFileReader::read(const std::string& path) {
    FileDescriptor file(path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throwSystemError("fstat");
    }
    // The mapping covers the whole file, so the index and the pictures are read straight from it.
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size < headerSize) {
        throw MJPEGError::corruptedFile(); // an empty file cannot be mapped at all
    }
    // Unmapped when read returns, which is after parse has built every frame from the mapped
    // bytes.
    MappedFile mapped(file.get(), size);
    return parse(mapped.bytes());
}

std::vector<Frame> MJPEGFileReader::parse(std::span<const std::uint8_t> file) {
    const std::size_t size = file.size();
    if (size < headerSize) {
        throw MJPEGError::corruptedFile();
    }
    const std::uint8_t* bytes = file.data();
    Header h = readHeader(bytes);
    // Division avoids overflow in count times 20. For example, a 100-byte file allows at most (100
    // - 38) / 20 = 3 entries.
    if (h.frameCount > (size - headerSize) / indexEntrySize) {
        throw MJPEGError::corruptedFile();
    }
    // Cannot exceed size after the check above. With 3 frames in 100 bytes, areaStart is 98 and
    // areaSize is 2.
    const std::size_t areaStart = headerSize + indexEntrySize * h.frameCount;
    const std::size_t areaSize = size - areaStart;
    const Dimensions dimensions{h.width, h.height};
    std::vector<Frame> frames;
    frames.reserve(h.frameCount);
    for (std::uint64_t i = 0; i < h.frameCount; ++i) {
        const std::uint8_t* entry = bytes + headerSize + indexEntrySize * i;
        auto filetime = static_cast<std::int64_t>(checkedBelow63(little_endian::read(entry, 8)));
        std::uint64_t offset = checkedBelow63(little_endian::read(entry + 8, 8));
        std::uint64_t length = little_endian::read(entry + 16, 4);
        // Written as a subtraction so a huge offset cannot wrap. With areaSize 2, offset 1 and
        // length 1 pass, but offset 2 and length 1 throw.
        if (offset > areaSize || length > areaSize - offset) {
            throw MJPEGError::corruptedFile();
        }
        // Frame numbers are index positions and every picture gets the header's size; the other
        // fields stay empty.
        frames.emplace_back(i, filetime, std::nullopt, CodecType::jpeg,
                            ByteBuffer::copying(bytes + areaStart + offset, length), dimensions, nullptr, std::nullopt);
    }
    readerLog().info("Read MJPEG file: " + std::to_string(frames.size()) +
                     " frames, dimensions: " + std::to_string(h.width) + "x" + std::to_string(h.height));
    return frames;
}

} // namespace nvr
