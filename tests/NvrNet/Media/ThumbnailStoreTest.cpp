/*
 * Tests ThumbnailWriter and ThumbnailReader, which use different on-disk layouts. The writer puts
 * an upper-case "VTIM" header on a new images file and writes a "VTDB" index of 20-byte records.
 * The reader accepts only a lower-case "vtdb" "vt00" index of 24-byte records. readerIndex builds
 * reader indexes by hand, run drives the writer's awaitables on the shared event loop, and
 * readerCode turns ThumbnailReader error codes into ints. The tests cover the writer's byte
 * layout, codec name checks, how the reader cuts pictures between offsets, and which bad indexes
 * fail at open and which at read.
 */
#include "NvrNet/Media/ThumbnailStore.hpp"

#include "FileBytes.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace nvr {
namespace {

using media_testing::le;
using media_testing::readAll;
using media_testing::writeAll;

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Writes width bytes, low byte first. Bits above 8 * width are dropped, so a value of
// 0x1_0000_0001 written with width 4 keeps only the 1.
void putLE(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}
// A reader index: "vtdb" "vt00" and 24-byte records.
Bytes readerIndex(const std::vector<ImageRecord>& records) {
    // An 8-byte header, then per record 8 + 8 + 4 + 4 = 24 bytes in field order. With no records
    // it is header only.
    Bytes out{'v', 't', 'd', 'b', 'v', 't', '0', '0'};
    for (const auto& r : records) {
        putLE(out, r.timestamp, 8);
        putLE(out, r.offset, 8);
        putLE(out, r.length, 4);
        putLE(out, r._padding, 4);
    }
    return out;
}
template <class T> T run(asio::awaitable<T> task) {
    return testing_support::runOn(platform::EventLoopGroup::shared(), std::move(task));
}
// The ThumbnailReader code of a failure, or 0 for none; other errors fail the test.
template <class F> int readerCode(F&& operation) {
    try {
        operation();
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.code().category().name()), "ThumbnailReader");
        return error.code().value();
    }
    return 0;
}

class ThumbnailStoreTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    testing_support::TemporaryDirectory folder;
};

// Traced layout: the images file is a 16-byte header plus 100 + 7 picture bytes, 123 in all. The
// index is a 12-byte header plus two 20-byte records, 52 in all. The 20 at offset 8 matches the
// record stride from 12 to 32. The first picture's offset is 16, just past the header, and the
// second's is 16 + 100 = 116.
TEST_F(ThumbnailStoreTest, ANewStoreGetsItsHeaderAndTheIndexListsEachPicture) {
    ThumbnailWriter writer(path("images"), path("index"), "jpeg");
    run(writer.append(ByteBuffer(Bytes(100, 0x11)), 1000));
    run(writer.append(ByteBuffer(Bytes(7, 0x22)), 2000));
    run(writer.finish());
    const Bytes images = readAll(path("images"));
    ASSERT_EQ(images.size(), 16u + 107u);
    EXPECT_EQ(Bytes(images.begin(), images.begin() + 8), (Bytes{'V', 'T', 'I', 'M', 'j', 'p', 'e', 'g'}));
    EXPECT_EQ(le(images, 8, 4), 1u);
    EXPECT_EQ(le(images, 12, 4), 0u);
    const Bytes index = readAll(path("index"));
    ASSERT_EQ(index.size(), 12u + 40u);
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 4), (Bytes{'V', 'T', 'D', 'B'}));
    EXPECT_EQ(le(index, 4, 4), 1u);
    EXPECT_EQ(le(index, 8, 4), 20u);
    EXPECT_EQ(le(index, 12, 8), 1000u);
    EXPECT_EQ(le(index, 20, 8), 16u);
    EXPECT_EQ(le(index, 28, 4), 100u);
    EXPECT_EQ(le(index, 32, 8), 2000u);
    EXPECT_EQ(le(index, 40, 8), 116u);
    EXPECT_EQ(le(index, 48, 4), 7u);
    // The reader knows only its own layout.
    EXPECT_EQ(readerCode([&] { ThumbnailReader(path("index"), path("images")); }), 2);
}

// An images file that already holds 1000 bytes gets no header, so the first picture starts at
// offset 1000 and the file grows to 1010.
TEST_F(ThumbnailStoreTest, AnExistingImagesFileIsExtendedWithoutAHeader) {
    writeAll(path("images"), Bytes(1000, 0x55));
    writeAll(path("index"), Bytes{'o', 'l', 'd'});
    ThumbnailWriter writer(path("images"), path("index"), "h264");
    run(writer.append(ByteBuffer(Bytes(10, 0x66)), 5));
    EXPECT_EQ(run(writer.records()), (std::vector<ThumbnailMetadata>{{5, 1000, 10}}));
    run(writer.finish());
    EXPECT_EQ(readAll(path("images")).size(), 1010u);
    // 12 + 20 = 32: the old three index bytes are not kept.
    EXPECT_EQ(readAll(path("index")).size(), 32u);
    // Only the two named files remain in the folder, so no other file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);

    // finish with no appends still writes the 12-byte index header.
    ThumbnailWriter empty(path("images2"), path("index2"), "jpeg");
    run(empty.finish());
    EXPECT_EQ(readAll(path("index2")).size(), 12u);
}

// Names of three, five and zero bytes are refused. Of the two four-byte names, one is refused and
// one accepted, so length alone does not decide.
TEST_F(ThumbnailStoreTest, TheWriterRefusesWhatTheFormatCannotHold) {
    for (std::string codec : {"jpg", "jpeg2", "\xff\xfe\xfd\xfc", ""}) {
        SCOPED_TRACE(codec);
        EXPECT_THROW(ThumbnailWriter(path("images"), path("index"), codec), std::invalid_argument);
        // The refusal comes before any file is created.
        EXPECT_FALSE(fs::exists(path("images")));
    }
    EXPECT_NO_THROW(ThumbnailWriter(path("images"), path("index"), "\xc3\xa9\x61\x62")); // "éab"
}

// Each picture runs from its offset to the next record's offset, and the last runs to the end of
// the file. The stored lengths 5, 999 and 0 are ignored: record 0 yields bytes 16 to 116, that is
// 100 bytes.
TEST_F(ThumbnailStoreTest, ThePicturesRunFromOneOffsetToTheNextWhateverTheLengthsSay) {
    Bytes images(300);
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = static_cast<std::uint8_t>(i);
    }
    writeAll(path("images"), images);
    const std::vector<ImageRecord> records{{1, 16, 5, 0}, {2, 116, 999, 7}, {3, 216, 0, 0}};
    writeAll(path("index"), readerIndex(records));
    ThumbnailReader reader(path("index"), path("images"));
    ASSERT_EQ(reader.count(), 3u);
    EXPECT_EQ(reader.imageRecord(1), records[1]);
    std::vector<ImageRecord> seen;
    reader.forEachRecord([&](const ImageRecord& r) { seen.push_back(r); });
    EXPECT_EQ(seen, records);
    EXPECT_EQ(reader.imageData(0), Bytes(images.begin() + 16, images.begin() + 116));
    EXPECT_EQ(reader.imageData(1), Bytes(images.begin() + 116, images.begin() + 216));
    EXPECT_EQ(reader.imageData(2), Bytes(images.begin() + 216, images.end()));
    // Position 3 is one past the count, and both accessors give code 4.
    EXPECT_EQ(readerCode([&] { reader.imageData(3); }), 4);
    EXPECT_EQ(readerCode([&] { reader.imageRecord(3); }), 4);
}

TEST_F(ThumbnailStoreTest, TheReaderRefusesBadIndexes) {
    writeAll(path("images"), Bytes(300, 0));
    struct Case {
        std::string name;
        Bytes index;
        int openCode;
        std::vector<int> readCodes; // per position, when the index opens
    };
    // One stray byte after a whole record.
    Bytes ragged = readerIndex({{1, 16, 0, 0}});
    ragged.push_back(0);
    // Code 1 is a header under 8 bytes. Code 2 is a wrong magic or version text, or a record area
    // that is not a whole number of 24-byte records (ragged is 8 + 24 + 1 = 33 bytes). Bad offsets
    // still open and fail with 4 only when that picture is read.
    const std::vector<Case> cases = {
        {"header only", readerIndex({}), 0, {}},
        {"7 bytes", Bytes{'v', 't', 'd', 'b', 'v', 't', '0'}, 1, {}},
        {"upper-case magic", Bytes{'V', 'T', 'D', 'B', 'v', 't', '0', '0'}, 2, {}},
        {"wrong version text", Bytes{'v', 't', 'd', 'b', 'v', 't', '0', '1'}, 2, {}},
        {"ragged record area", ragged, 2, {}},
        {"decreasing offsets", readerIndex({{1, 116, 0, 0}, {2, 16, 0, 0}}), 0, {4, 0}},
        {"offset past the file", readerIndex({{1, 16, 0, 0}, {2, 301, 0, 0}}), 0, {4, 4}},
        {"offset near 2^64", readerIndex({{1, ~std::uint64_t{0} - 3, 0, 0}}), 0, {4}},
        {"offset at the end", readerIndex({{1, 300, 0, 0}}), 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path("index"), c.index);
        // Opens once only to get the code. On success it opens again below to read each position.
        EXPECT_EQ(readerCode([&] { ThumbnailReader(path("index"), path("images")); }), c.openCode);
        if (c.openCode != 0) {
            continue;
        }
        ThumbnailReader reader(path("index"), path("images"));
        ASSERT_EQ(reader.count(), c.readCodes.size());
        for (std::size_t i = 0; i < c.readCodes.size(); ++i) {
            EXPECT_EQ(readerCode([&] { reader.imageData(i); }), c.readCodes[i]) << "position " << i;
        }
    }
    // A missing index is the system's own error.
    try {
        ThumbnailReader(path("missing"), path("images"));
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

} // namespace
} // namespace nvr
