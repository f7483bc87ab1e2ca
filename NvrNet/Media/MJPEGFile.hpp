#pragma once

// The MJPEG recording file: a 38-byte little-endian header ("MJPG", version 1, frame count, header size 38,
// recording start, width, height), one 20-byte index entry per picture (filetime, offset from the start of
// the picture area, length), then the pictures back to back.

#include "NvrAPI/ErrorBase.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrNet/Media/Frame.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nvr {

class MJPEGError : public DisplayableError {
public:
    enum class Kind {
        ioError,
        invalidMagic,
        unsupportedVersion,
        corruptedFile,
        fileNotFound,
        writeFailed,
        tooManyFrames,
        emptyFile,
    };
    static constexpr std::array<Kind, 8> allKinds{Kind::ioError,       Kind::invalidMagic, Kind::unsupportedVersion,
                                                  Kind::corruptedFile, Kind::fileNotFound, Kind::writeFailed,
                                                  Kind::tooManyFrames, Kind::emptyFile};

    // The system's description of the failed file call.
    static MJPEGError ioError(std::string text) { return {Kind::ioError, std::move(text)}; }
    static MJPEGError invalidMagic() { return {Kind::invalidMagic, {}}; }
    static MJPEGError unsupportedVersion() { return {Kind::unsupportedVersion, {}}; }
    static MJPEGError corruptedFile() { return {Kind::corruptedFile, {}}; }
    static MJPEGError fileNotFound() { return {Kind::fileNotFound, {}}; }
    // A picture size or length the format cannot hold (beyond 32 bits), or a negative filetime.
    static MJPEGError writeFailed() { return {Kind::writeFailed, {}}; }
    static MJPEGError tooManyFrames() { return {Kind::tooManyFrames, {}}; }
    static MJPEGError emptyFile() { return {Kind::emptyFile, {}}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }

    std::string userMessage() const override;
    std::string debugDescription() const override;
    static std::string_view caseName(Kind kind) noexcept;

    friend bool operator==(const MJPEGError& a, const MJPEGError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    MJPEGError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// Collects frames in memory and writes the whole file in one go. Not thread-safe: append and finalize are
// called from one context at a time.
class MJPEGFileWriter {
public:
    MJPEGFileWriter(std::string filename, Dimensions dimensions);

    // Keeps a copy of the frame (sharing its picture bytes); nothing is checked.
    void append(const Frame& frame);

    // Writes the file from the frames appended so far, off the caller's thread, and returns once it is
    // safely in place. The new file replaces the old one only once it is complete and synced; on any
    // failure the old file is left as it was. Throws emptyFile (nothing touched), writeFailed (a size or a
    // negative filetime the format cannot hold; nothing touched) or ioError with the system's text.
    asio::awaitable<void> finalize();

    const std::string& path() const { return path_; }
    std::size_t frameCount() const { return frames_.size(); }

private:
    platform::SystemLog log_{"Pellucam", "MJPEGFileWriter"};
    std::vector<Frame> frames_;
    std::string path_;
    Dimensions dimensions_;
};

class MJPEGFileReader {
public:
    struct FileMetadata {
        std::int64_t recordingStartFiletime = 0;
        Dimensions dimensions;
        std::int64_t frameCount = 0;
        bool operator==(const FileMetadata&) const = default;
    };

    static constexpr std::size_t headerSize = 38;
    static constexpr std::size_t indexEntrySize = 20;

    // Every picture of the file in index order, each in its own buffer. Throws MJPEGError, or the system's
    // std::system_error for a file that exists but cannot be read.
    static std::vector<Frame> read(const std::string& path);
    // The header alone.
    static FileMetadata readMetadata(const std::string& path);

    // The frames of a file's bytes (what read() does after mapping the file).
    static std::vector<Frame> parse(std::span<const std::uint8_t> file);
};

} // namespace nvr
