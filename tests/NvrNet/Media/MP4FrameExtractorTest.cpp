// The first picture of MP4 clips made by ffmpeg at test time, compared with ffmpeg's own (rotated) first
// frame.
#include "NvrNet/Media/MP4FrameExtractor.hpp"
#include "MediaFixtures.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace nvr {
namespace {

namespace fs = std::filesystem;
using media_testing::MediaFiles;

// The whole file as plain bytes, the form extractFrameFromMP4 takes.
std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    return media_testing::readFile(path).toVector();
}

// A blue 64x48 clip with a red box in its top left corner, and a copy marked as turned by 90 degrees.
const fs::path& plainClip() {
    // The static lambda makes ffmpeg encode the clip once per process, and later calls reuse the
    // path.
    static const fs::path path = [] {
        auto& files = MediaFiles::shared();
        auto out = files.path("box.mp4");
        files.run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:size=64x48:rate=10", "-vf",
                   "drawbox=x=0:y=0:w=16:h=12:color=red:t=fill", "-frames:v", "5", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", out.string()});
        return out;
    }();
    return path;
}
const fs::path& rotatedClip() {
    static const fs::path path = [] {
        auto& files = MediaFiles::shared();
        auto out = files.path("box-rotated.mp4");
        // A stream copy, so the pictures are the same as the plain clip's and only the rotation
        // tag differs.
        files.run({"ffmpeg", "-v", "error", "-y", "-i", plainClip().string(), "-c", "copy", "-metadata:s:v:0",
                   "rotate=90", out.string()});
        return out;
    }();
    return path;
}
// ffmpeg's own first frame, turned as the clip says, as BGRA bytes.
std::vector<std::uint8_t> ffmpegFirstFrame(const fs::path& clip) {
    auto& files = MediaFiles::shared();
    // The output is named after the clip's stem, so the plain and rotated oracles do not overwrite
    // each other.
    auto out = files.path(clip.stem().string() + ".bgra");
    files.run({"ffmpeg", "-v", "error", "-y", "-i", clip.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
               "bgra", out.string()});
    return bytesOf(out);
}

PixelBufferRef extract(std::vector<std::uint8_t> data) {
    // Runs the extraction coroutine to completion, so its exceptions reach the test synchronously.
    return testing_support::runOn(platform::EventLoopGroup::shared(), extractFrameFromMP4(std::move(data)));
}

// Every call's temporary files go to a folder of this test process.
class MP4FrameExtractor : public ::testing::Test {
protected:
    // The clips are made (in the shared media folder) before TMPDIR points elsewhere.
    fs::path rotated = rotatedClip();
    // Members are built in declaration order: the clips first, then the folder, then TMPDIR.
    // tmpdir is destroyed before the folder it points at.
    testing_support::TemporaryDirectory temporary;
    testing_support::ScopedEnvironment tmpdir{"TMPDIR", temporary.path().string()};
};

std::set<std::string> mp4FilesInTemp() {
    std::set<std::string> names;
    // temp_directory_path follows TMPDIR, so this lists the fixture's folder, where the
    // extractor's temporary files go.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        if (entry.path().extension() == ".mp4") {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

// Compares the picture with ffmpeg's tightly packed BGRA bytes row by row. Stepping by bytesPerRow
// skips any row padding in the picture, which a flat comparison would misalign. A 64x48 picture
// gives 12,288 bytes. The mean difference per byte must stay under 3 and no single byte may differ
// by 60 or more, which allows for decoder and scaling differences.
void expectCloseTo(const PixelBufferRef& picture, const std::vector<std::uint8_t>& oracle, std::int64_t width,
                   std::int64_t height) {
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), width);
    ASSERT_EQ(picture->height(), height);
    ASSERT_EQ(oracle.size(), static_cast<std::size_t>(width * height * 4));
    PixelBuffer::ReadLock lock(*picture);
    long total = 0;
    int worst = 0;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = lock.baseAddress() + y * picture->bytesPerRow();
        for (std::int64_t x = 0; x < width * 4; ++x) {
            int difference = std::abs(int(row[x]) - int(oracle[(y * width) * 4 + x]));
            total += difference;
            worst = std::max(worst, difference);
        }
    }
    EXPECT_LT(double(total) / double(oracle.size()), 3.0);
    EXPECT_LT(worst, 60);
}

TEST_F(MP4FrameExtractor, TheFirstPictureMatchesFFmpegsOwnAndIsTurnedUpright) {
    const auto before = mp4FilesInTemp();
    expectCloseTo(extract(bytesOf(plainClip())), ffmpegFirstFrame(plainClip()), 64, 48);
    auto upright = extract(bytesOf(rotatedClip()));
    // The 90-degree tag swaps the sides, so the upright picture must be 48 wide and 64 high.
    expectCloseTo(upright, ffmpegFirstFrame(rotatedClip()), 48, 64);
    // The same set of .mp4 names before and after means each call removed its temporary file.
    EXPECT_EQ(mp4FilesInTemp(), before);
}

TEST_F(MP4FrameExtractor, BytesThatAreNoClipFailWithFFmpegsTextAndLeaveNoFile) {
    const auto before = mp4FilesInTemp();
    const auto clip = bytesOf(plainClip());
    const std::vector<std::vector<std::uint8_t>> cases = {
        {}, std::vector<std::uint8_t>(4096, 0x42), std::vector<std::uint8_t>(clip.begin(), clip.begin() + 100)};
    for (const auto& data : cases) {
        try {
            extract(data);
            ADD_FAILURE() << "no error for " << data.size() << " bytes";
        } catch (const FFmpegError& error) {
            // The message must hold a separator between context and ffmpeg's text, and the code
            // must be one of ffmpeg's negative error values.
            EXPECT_NE(std::string(error.what()).find(": "), std::string::npos);
            EXPECT_LT(error.code(), 0);
        }
    }
    EXPECT_EQ(mp4FilesInTemp(), before);
}

TEST_F(MP4FrameExtractor, PlaylistsManifestsAndStillImagesAreNoClipAndOpenNothingElse) {
    // The files a playlist or manifest could name lie beside the extractor's own temporary file.
    auto& files = MediaFiles::shared();
    const auto folder = temporary.path();
    // A real clip beside the temporary file, named by the playlist below; if it were opened, a
    // picture would come back and fail the test.
    fs::copy_file(plainClip(), folder / "other-clip.mp4");
    files.run({"ffmpeg", "-v", "error", "-y", "-i", plainClip().string(), "-c", "copy", "-f", "dash",
               (folder / "manifest.mpd").string()});
    std::string playlist = "ffconcat version 1.0\nfile other-clip.mp4\n";
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"DASH manifest", bytesOf(folder / "manifest.mpd")},
        {"ffconcat playlist", std::vector<std::uint8_t>(playlist.begin(), playlist.end())},
    };
    for (const char* image : {"picture.jpg", "picture.png", "picture.ppm"}) {
        // ImageMagick writes each still picture into the shared media folder.
        files.run({"convert", "-size", "64x48", "xc:blue", files.path(image).string()});
        cases.push_back({image, bytesOf(files.path(image))});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            extract(c.bytes);
            ADD_FAILURE() << "a picture came back";
        } catch (const FFmpegError& error) {
            EXPECT_LT(error.code(), 0);
        }
    }
}

TEST_F(MP4FrameExtractor, TwoCallsAtOnceEachGetTheirOwnPicture) {
    using namespace asio::experimental::awaitable_operators;
    // The && operator runs both extractions at once and yields both results. Widths of 64 and 48
    // show that neither call received the other's picture.
    auto both =
        testing_support::runOn(platform::EventLoopGroup::shared(), extractFrameFromMP4(bytesOf(plainClip())) &&
                                                                       extractFrameFromMP4(bytesOf(rotatedClip())));
    EXPECT_EQ(std::get<0>(both)->width(), 64);
    EXPECT_EQ(std::get<1>(both)->width(), 48);
}

} // namespace
} // namespace nvr
