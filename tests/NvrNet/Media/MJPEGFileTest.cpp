/*
 * Round-trips MJPEG files through MJPEGFileWriter and MJPEGFileReader, checking the exact byte
 * layout and that a second finalize gives the same file. A refused or failed write must leave any
 * file already at the path untouched and leave no extra file behind. The writer must accept only
 * filetimes it can read back. The reader must reject corrupted headers and picture ranges that
 * reach outside the file. The layout shown is a 38-byte header (magic, u16 version, u64 frame
 * count, u64 header size, u64 recording start, u32 width and height), then 20-byte entries (u64
 * filetime, u64 offset, u32 length), then the picture bytes, all little-endian.
 */
#include "NvrNet/Media/MJPEGFile.hpp"

#include "FileBytes.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include <sys/resource.h>

namespace nvr {
namespace {

using media_testing::le;
using media_testing::readAll;
using media_testing::writeAll;

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A JPEG frame of `size` bytes all equal to `fill`; the other constructor arguments are the same
// for every test frame.
Frame frameOf(std::size_t size, std::int64_t filetime, std::uint8_t fill = 0xAB) {
    return Frame(9, filetime, std::nullopt, CodecType::jpeg, ByteBuffer(Bytes(size, fill)), std::nullopt, nullptr,
                 std::nullopt);
}
// Runs the writer's asynchronous finalize to completion on the shared event loop group, so
// MJPEGError reaches the calling test directly.
void finalize(MJPEGFileWriter& writer) {
    testing_support::runOn(platform::EventLoopGroup::shared(), writer.finalize());
}
// Writes the low `width` bytes of `value` little-endian at `at`; for example putLE(b, 4, 2, 2)
// stores 02 00 in bytes 4 and 5. Using at() makes a position past the end throw instead of writing
// out of bounds.
void putLE(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
// Returns the kind of the MJPEGError that `operation` throws. If nothing is thrown it records a
// test failure. Other exception types pass through to the test.
template <class F> MJPEGError::Kind errorOf(F&& operation) {
    try {
        operation();
    } catch (const MJPEGError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no MJPEGError";
    return MJPEGError::Kind::tooManyFrames;
}

class MJPEGFileTest : public ::testing::Test {
protected:
    // Every file lives in this test's own temporary directory, so tests never see each other's
    // files.
    std::string path(const std::string& name = "clip.mjpg") const { return (folder.path() / name).string(); }
    testing_support::TemporaryDirectory folder;
};

TEST_F(MJPEGFileTest, WritesTheLayoutByteForByte) {
    const std::int64_t t = 133'500'000'000'000'000;
    MJPEGFileWriter one(path("one.mjpg"), Dimensions{640, 480});
    one.append(frameOf(1000, t));
    finalize(one);
    Bytes file = readAll(path("one.mjpg"));
    // 1058 = 38 header + one 20-byte entry + 1000 picture bytes, so the picture starts at byte 58.
    ASSERT_EQ(file.size(), 1058u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'M', 'J', 'P', 'G'}));
    EXPECT_EQ(le(file, 4, 2), 1u);
    EXPECT_EQ(le(file, 6, 8), 1u);
    EXPECT_EQ(le(file, 14, 8), 38u);
    EXPECT_EQ(le(file, 22, 8), static_cast<std::uint64_t>(t));
    EXPECT_EQ(le(file, 30, 4), 640u);
    EXPECT_EQ(le(file, 34, 4), 480u);
    EXPECT_EQ(le(file, 38, 8), static_cast<std::uint64_t>(t));
    // The offset is 0 for the first picture, so offsets count from the end of the entry table, not
    // from the start of the file.
    EXPECT_EQ(le(file, 46, 8), 0u);
    EXPECT_EQ(le(file, 54, 4), 1000u);
    EXPECT_EQ(file[58], 0xAB);

    MJPEGFileWriter two(path("two.mjpg"), Dimensions{1, 1});
    two.append(frameOf(10, t));
    two.append(frameOf(20, t + 1));
    finalize(two);
    file = readAll(path("two.mjpg"));
    // 108 = 38 + 2 × 20 + 10 + 20. The second entry starts at 58, so its offset sits at 66 and
    // equals the first picture's length of 10.
    EXPECT_EQ(file.size(), 108u);
    EXPECT_EQ(le(file, 46, 8), 0u);
    EXPECT_EQ(le(file, 66, 8), 10u);
}

TEST_F(MJPEGFileTest, ReadsBackWhatWasWrittenAndASecondFinalizeWritesTheSameFile) {
    MJPEGFileWriter writer(path(), Dimensions{320, 240});
    std::vector<Frame> written;
    for (int i = 0; i < 5; ++i) {
        written.push_back(frameOf(100 + i * 37, 1'000'000 + i * 333'333, static_cast<std::uint8_t>(i)));
        writer.append(written.back());
    }
    written.push_back(frameOf(0, 2'000'000)); // an empty picture
    writer.append(written.back());
    finalize(writer);
    const Bytes first = readAll(path());
    // Finalizing twice must rewrite the same bytes, not append a second copy of the frames.
    finalize(writer);
    EXPECT_EQ(readAll(path()), first);

    auto frames = MJPEGFileReader::read(path());
    ASSERT_EQ(frames.size(), written.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The reader numbers frames 0, 1, 2… whatever sequence was written, and sets no pts.
        EXPECT_EQ(frames[i].sequence, i);
        EXPECT_EQ(frames[i].filetime, written[i].filetime);
        EXPECT_EQ(frames[i].originalBuffer, written[i].originalBuffer);
        EXPECT_EQ(frames[i].codecType, CodecType::jpeg);
        EXPECT_EQ(frames[i].dimensions, (Dimensions{320, 240}));
        EXPECT_FALSE(frames[i].pts);
    }
    // The recording start is the first frame's filetime, and the count of 6 includes the empty
    // picture.
    EXPECT_EQ(MJPEGFileReader::readMetadata(path()),
              (MJPEGFileReader::FileMetadata{1'000'000, Dimensions{320, 240}, 6}));
    // Only clip.mjpg remains, so finalize leaves no temporary file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// A writer with no frames fails with emptyFile. A width of 2^32 does not fit the u32 field and a
// negative height cannot be stored, so both fail with writeFailed. In every case the earlier
// three-byte file must still be there.
TEST_F(MJPEGFileTest, RefusesWhatItCannotWriteWithoutTouchingThePath) {
    writeAll(path(), Bytes{1, 2, 3});
    MJPEGFileWriter empty(path(), Dimensions{1, 1});
    EXPECT_EQ(errorOf([&] { finalize(empty); }), MJPEGError::Kind::emptyFile);
    for (Dimensions dimensions : {Dimensions{std::int64_t{1} << 32, 1}, Dimensions{1, -1}}) {
        MJPEGFileWriter writer(path(), dimensions);
        writer.append(frameOf(10, 1));
        EXPECT_EQ(errorOf([&] { finalize(writer); }), MJPEGError::Kind::writeFailed);
    }
    EXPECT_EQ(readAll(path()), (Bytes{1, 2, 3}));
}

// A filetime from 0 to INT64_MAX is written and read back. A negative one makes finalize throw
// writeFailed and keeps the old file. This is tried both as the first frame and after a frame at
// 7.
TEST_F(MJPEGFileTest, EveryFiletimeTheWriterAcceptsReadsBackAndANegativeOneIsRefusedBeforeWriting) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t filetime;
        bool written;
    };
    for (const auto& c : {Case{0, true}, Case{max, true}, Case{-1, false}, Case{min, false}}) {
        SCOPED_TRACE(c.filetime);
        writeAll(path(), Bytes{1, 2, 3});
        // As the first frame (the recording start) and as a later one.
        for (const bool first : {true, false}) {
            MJPEGFileWriter writer(path(), Dimensions{2, 2});
            if (!first) {
                writer.append(frameOf(3, 7));
            }
            writer.append(frameOf(5, c.filetime));
            if (!c.written) {
                EXPECT_EQ(errorOf([&] { finalize(writer); }), MJPEGError::Kind::writeFailed);
                EXPECT_EQ(readAll(path()), (Bytes{1, 2, 3}));
                continue;
            }
            finalize(writer);
            const auto frames = MJPEGFileReader::read(path());
            ASSERT_EQ(frames.size(), first ? 1u : 2u);
            EXPECT_EQ(frames.back().filetime, c.filetime);
            // When another frame came first, the recording start stays that frame's filetime, 7.
            EXPECT_EQ(MJPEGFileReader::readMetadata(path()).recordingStartFiletime, first ? c.filetime : 7);
        }
    }
}

TEST_F(MJPEGFileTest, AFailedWriteLeavesTheOldFileAsItWas) {
    MJPEGFileWriter old(path(), Dimensions{8, 8});
    old.append(frameOf(2000, 5));
    finalize(old);
    const Bytes before = readAll(path());

    MJPEGFileWriter bigger(path(), Dimensions{8, 8});
    bigger.append(frameOf(50'000, 6));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that writing past the file-size limit makes the write fail with EFBIG
    // instead of ending the process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    // A 10,000-byte limit is below the roughly 50,000 bytes the new file needs but above the
    // 2,078-byte old file.
    lowered.rlim_cur = 10'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    MJPEGError::Kind kind{};
    std::string text;
    try {
        finalize(bigger);
    } catch (const MJPEGError& error) {
        kind = error.kind();
        text = error.text();
    }
    // The old limit and handler are restored before any expectation, so later tests in this
    // process can write large files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(kind, MJPEGError::Kind::ioError);
    EXPECT_EQ(text, std::strerror(EFBIG));
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(MJPEGFileTest, ReadingRejectsBadHeadersAndRangesOutsideTheFile) {
    // A valid file with two pictures of 10 and 20 bytes to start from.
    MJPEGFileWriter writer(path("good.mjpg"), Dimensions{4, 4});
    writer.append(frameOf(10, 100));
    writer.append(frameOf(20, 200));
    finalize(writer);
    const Bytes good = readAll(path("good.mjpg"));
    ASSERT_EQ(good.size(), 108u);
    constexpr std::uint64_t two63 = std::uint64_t{1} << 63;

    struct Case {
        std::string name;
        std::function<void(Bytes&)> change;
        std::optional<MJPEGError::Kind> read; // nullopt: reads
        std::optional<MJPEGError::Kind> metadata;
    };
    using K = MJPEGError::Kind;
    const std::vector<Case> cases = {
        {"intact", [](Bytes&) {}, std::nullopt, std::nullopt},
        {"magic and version",
         [](Bytes& b) {
             // Both magic and version are wrong; invalidMagic is expected, so the magic is checked
             // first.
             b[0] = 'X';
             putLE(b, 4, 2, 2);
         },
         K::invalidMagic, K::invalidMagic},
        {"version and header size",
         [](Bytes& b) {
             // unsupportedVersion is expected ahead of the bad header size, so the version is
             // checked before the size.
             putLE(b, 4, 2, 2);
             putLE(b, 14, 40, 8);
         },
         K::unsupportedVersion, K::unsupportedVersion},
        {"header size", [](Bytes& b) { putLE(b, 14, 40, 8); }, K::corruptedFile, K::corruptedFile},
        {"20 bytes", [](Bytes& b) { b.resize(20); }, K::corruptedFile, K::corruptedFile},
        {"3 frames in 90 bytes",
         [](Bytes& b) {
             // Three entries need 38 + 60 = 98 bytes, more than 90. Only read walks the table, so
             // readMetadata still succeeds.
             putLE(b, 6, 3, 8);
             b.resize(90);
         },
         K::corruptedFile, std::nullopt},
        {"0 frames in 38 bytes",
         [](Bytes& b) {
             putLE(b, 6, 0, 8);
             b.resize(38);
         },
         std::nullopt, std::nullopt},
        {"last picture ends at the end",
         [](Bytes& b) {
             // The data area of the 108-byte file is 30 bytes. Offset 9 plus length 21 ends
             // exactly at 30, while the next case's offset 10 plus 21 is 31.
             putLE(b, 66, 9, 8);
             putLE(b, 74, 21, 4);
         },
         std::nullopt, std::nullopt},
        {"last picture one byte past", [](Bytes& b) { putLE(b, 74, 21, 4); }, K::corruptedFile, std::nullopt},
        {"frame count 2^63", [](Bytes& b) { putLE(b, 6, two63, 8); }, K::corruptedFile, K::corruptedFile},
        {"frame count 2^64-1", [](Bytes& b) { putLE(b, 6, ~std::uint64_t{0}, 8); }, K::corruptedFile, K::corruptedFile},
        // The sum of count and entry size would wrap without the division check.
        {"frame count that wraps", [](Bytes& b) { putLE(b, 6, (two63 / 10), 8); }, K::corruptedFile, std::nullopt},
        {"offset 2^63 - 1", [](Bytes& b) { putLE(b, 66, two63 - 1, 8); }, K::corruptedFile, std::nullopt},
        {"offset 2^64 - 1", [](Bytes& b) { putLE(b, 66, ~std::uint64_t{0}, 8); }, K::corruptedFile, std::nullopt},
        {"offset plus length wraps",
         [](Bytes& b) {
             putLE(b, 66, two63 - 5, 8);
             putLE(b, 74, 0xFFFFFFFF, 4);
         },
         K::corruptedFile, std::nullopt},
        {"recording start 2^63", [](Bytes& b) { putLE(b, 22, two63, 8); }, K::corruptedFile, K::corruptedFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        c.change(bytes);
        writeAll(path("case.mjpg"), bytes);
        if (c.read) {
            EXPECT_EQ(errorOf([&] { MJPEGFileReader::read(path("case.mjpg")); }), *c.read);
        } else {
            EXPECT_NO_THROW(MJPEGFileReader::read(path("case.mjpg")));
        }
        if (c.metadata) {
            EXPECT_EQ(errorOf([&] { MJPEGFileReader::readMetadata(path("case.mjpg")); }), *c.metadata);
        } else {
            EXPECT_NO_THROW(MJPEGFileReader::readMetadata(path("case.mjpg")));
        }
    }
    EXPECT_EQ(errorOf([&] { MJPEGFileReader::read(path("missing.mjpg")); }), K::fileNotFound);
    EXPECT_EQ(errorOf([&] { MJPEGFileReader::readMetadata(path("missing.mjpg")); }), K::fileNotFound);
    // A zero-byte file exists but is too short for a header, so it is corruptedFile rather than
    // fileNotFound.
    writeAll(path("empty.mjpg"), {});
    EXPECT_EQ(errorOf([&] { MJPEGFileReader::read(path("empty.mjpg")); }), K::corruptedFile);
}

TEST(MJPEGError, DebugDescriptionsNameEveryCase) {
    for (auto kind : MJPEGError::allKinds) {
        // Each kind listed in allKinds must have its own case name.
        EXPECT_NE(MJPEGError::caseName(kind), "unknown");
    }
    EXPECT_EQ(MJPEGError::ioError("No space left on device").debugDescription(),
              "ioError(\"No space left on device\")");
    // The user message carries the kind's error number, 3 for corruptedFile.
    EXPECT_EQ(MJPEGError::corruptedFile().userMessage(),
              "The operation couldn't be completed. (NvrNet.MJPEGError error 3.)");
}

} // namespace
} // namespace nvr
