/*
 * Makes test media by running ffmpeg and ImageMagick into one temporary folder per process,
 * caching each result by file name so a picture or stream is encoded once. Callers pick a
 * generator such as testPattern, which builds the command line and passes it to made, which runs
 * it only on a cache miss and reads the file back. The free functions split an Annex B stream into
 * NAL units, regroup them into length-prefixed access units, and damage JPEGs by cutting them
 * short or corrupting their scan.
 */
#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace media_testing {

MediaFiles& MediaFiles::shared() {
    // A function-local static, built on first use, so all tests share one folder and one cache.
    static MediaFiles files;
    return files;
}

void MediaFiles::run(const std::vector<std::string>& argv) {
    const auto result = testing_support::runChild(argv);
    // A nonzero exit throws with the program name, exit code and error output, so a missing tool
    // fails the test with a readable message.
    if (result.exitCode != 0) {
        throw std::runtime_error(argv.front() + " failed (" + std::to_string(result.exitCode) + "): " + result.err);
    }
}

nvr::ByteBuffer MediaFiles::made(const std::string& name, const std::vector<std::string>& argv) {
    // The cache key is the file name alone, so a second call with the same name returns the stored
    // bytes without running argv.
    if (auto found = made_.find(name); found != made_.end()) {
        return found->second;
    }
    run(argv);
    auto data = readFile(path(name));
    made_.emplace(name, data);
    return data;
}

namespace {
std::vector<std::string> ffmpeg(std::vector<std::string> args) {
    // -y lets a rerun overwrite an earlier file, and -nostdin stops ffmpeg from waiting on the
    // terminal.
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
std::string size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}
} // namespace

nvr::ByteBuffer MediaFiles::testPattern(int width, int height) {
    const auto name = "pattern-" + size(width, height) + ".jpg";
    return made(name, ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size(width, height), "-frames:v", "1",
                              path(name).string()}));
}

nvr::ByteBuffer MediaFiles::solidColour(const std::string& rgbHex, int width, int height) {
    const auto name = "colour-" + rgbHex + "-" + size(width, height) + ".jpg";
    return made(name, ffmpeg({"-f", "lavfi", "-i", "color=c=" + rgbHex + ":size=" + size(width, height), "-frames:v",
                              "1", "-q:v", "2", path(name).string()}));
}

nvr::ByteBuffer MediaFiles::progressive(int width, int height) {
    const auto name = "progressive-" + size(width, height) + ".jpg";
    // ImageMagick converts the test pattern file on disk, so that file is made first when this
    // picture is not yet cached.
    if (!made_.contains(name)) {
        testPattern(width, height);
    }
    return made(name, {"convert", path("pattern-" + size(width, height) + ".jpg").string(), "-interlace", "JPEG",
                       path(name).string()});
}

nvr::ByteBuffer MediaFiles::png(int width, int height) {
    const auto name = "picture-" + size(width, height) + ".png";
    return made(name, ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size(width, height), "-frames:v", "1",
                              path(name).string()}));
}

std::vector<nvr::ByteBuffer> MediaFiles::h264AccessUnits(int frames, int keyInterval) {
    const auto name = "stream-" + std::to_string(frames) + "-" + std::to_string(keyInterval) + ".h264";
    const auto key = std::to_string(keyInterval);
    // aud=1 makes the encoder emit the access unit delimiters that lengthPrefixedAccessUnits
    // splits on. keyint equal to min-keyint, with scenecut=0, puts key frames exactly every
    // keyInterval pictures.
    auto stream = made(
        name, ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(frames), "-c:v",
                      "libx264", "-x264-params", "aud=1:keyint=" + key + ":min-keyint=" + key + ":scenecut=0:bframes=0",
                      "-f", "h264", path(name).string()}));
    return lengthPrefixedAccessUnits(annexBUnits(stream), false);
}

std::vector<nvr::ByteBuffer> MediaFiles::h265AccessUnits(int frames, int keyInterval) {
    const auto name = "stream-" + std::to_string(frames) + "-" + std::to_string(keyInterval) + ".hevc";
    const auto key = std::to_string(keyInterval);
    auto stream =
        made(name, ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(frames),
                           "-c:v", "libx265", "-x265-params",
                           "aud=1:keyint=" + key + ":min-keyint=" + key + ":scenecut=0:bframes=0:log-level=error", "-f",
                           "hevc", path(name).string()}));
    return lengthPrefixedAccessUnits(annexBUnits(stream), true);
}

nvr::ByteBuffer readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Reads the file whole in binary mode; an empty file gives an empty buffer.
    return nvr::ByteBuffer(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

nvr::ByteBuffer bytes(std::initializer_list<std::uint8_t> values) {
    return nvr::ByteBuffer(std::vector<std::uint8_t>(values));
}

std::vector<std::vector<std::uint8_t>> annexBUnits(const nvr::ByteBuffer& stream) {
    const auto* p = stream.data();
    const auto n = stream.size();
    // Positions just past each start code (00 00 01, also the tail of 00 00 00 01).
    std::vector<std::size_t> starts;
    // i += 2 plus the loop's ++i resumes right after the start code. For 00 00 00 01 67, the match
    // is at i = 1 and the unit starts at 4.
    for (std::size_t i = 0; i + 3 <= n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::vector<std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // A unit ends three bytes before the next unit's start, where that start code's 00 00 01
        // begins, or at the stream end for the last unit.
        auto end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        while (end > starts[k] && p[end - 1] == 0) {
            --end; // the leading zero of a 4-byte start code, or trailing zero bytes
        }
        // Trailing zero bytes of a unit's own payload are dropped along with start code zeros.
        units.emplace_back(p + starts[k], p + end);
    }
    return units;
}

std::vector<nvr::ByteBuffer> lengthPrefixedAccessUnits(const std::vector<std::vector<std::uint8_t>>& units, bool h265) {
    std::vector<nvr::ByteBuffer> accessUnits;
    std::vector<std::uint8_t> current;
    for (const auto& unit : units) {
        // The delimiter type is 35 in H.265 ((byte >> 1) & 0x3F) and 9 in H.264 (byte & 0x1F).
        // at(0) throws on an empty unit.
        const bool delimiter = h265 ? ((unit.at(0) >> 1) & 0x3F) == 35 : (unit.at(0) & 0x1F) == 9;
        // Each delimiter starts a new access unit. Units before the first delimiter join the first
        // group, and the test with !current.empty() avoids an empty group at the start.
        if (delimiter && !current.empty()) {
            accessUnits.emplace_back(std::move(current));
            current.clear();
        }
        const auto length = static_cast<std::uint32_t>(unit.size());
        // Each unit gets a 4-byte big-endian length; a 300-byte unit gets 00 00 01 2C.
        current.insert(current.end(), {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                       static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        current.insert(current.end(), unit.begin(), unit.end());
    }
    if (!current.empty()) {
        accessUnits.emplace_back(std::move(current));
    }
    return accessUnits;
}

nvr::ByteBuffer truncated(const nvr::ByteBuffer& jpeg, std::size_t keep) {
    // keep is capped at the size, so a keep past the end returns the whole JPEG.
    return jpeg.slice(0, std::min(keep, jpeg.size()));
}

nvr::ByteBuffer corruptedScan(const nvr::ByteBuffer& jpeg) {
    auto data = jpeg.toVector();
    std::size_t scan = 0;
    // The search starts at 2 to skip the 2-byte start-of-image marker, so a found scan is never at
    // 0 and 0 can mean not found.
    for (std::size_t i = 2; i + 1 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xDA) {
            scan = i;
            break;
        }
    }
    if (scan == 0) {
        throw std::runtime_error("no start of scan");
    }
    // A start-of-frame marker in the middle of the entropy-coded data ends the scan early.
    const std::size_t at = scan + (data.size() - scan) / 3;
    // Up to 8 FF C0 pairs are written within 16 bytes, stopping before the last byte so i + 1
    // stays in range.
    for (std::size_t i = at; i + 1 < data.size() && i < at + 16; i += 2) {
        data[i] = 0xFF;
        data[i + 1] = 0xC0;
    }
    return nvr::ByteBuffer(std::move(data));
}

} // namespace media_testing
