#pragma once

// Pictures and streams for the media tests, made at test time by ffmpeg and ImageMagick in a temporary
// folder of the test process, each made once per process.

#include "NvrAPI/ByteBuffer.hpp"
#include "support/ChildProcess.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace media_testing {

class MediaFiles {
public:
    // One instance per test process.
    static MediaFiles& shared();

    // ffmpeg's test pattern as a baseline JPEG of width x height.
    nvr::ByteBuffer testPattern(int width, int height);
    // A solid colour ("0x3060C0") picture as a baseline JPEG.
    nvr::ByteBuffer solidColour(const std::string& rgbHex, int width, int height);
    // The test pattern re-encoded as a progressive JPEG by ImageMagick.
    nvr::ByteBuffer progressive(int width, int height);
    // A PNG picture (a file that is a picture, but no JPEG).
    nvr::ByteBuffer png(int width, int height);
    // A length-prefixed stream: each element is one access unit (4-byte big-endian lengths, no start
    // codes), encoded by libx264 or libx265 with access unit delimiters, a key frame every `keyInterval`
    // pictures and no B pictures.
    std::vector<nvr::ByteBuffer> h264AccessUnits(int frames, int keyInterval);
    std::vector<nvr::ByteBuffer> h265AccessUnits(int frames, int keyInterval);

    // Runs a program; throws with its error output when it fails.
    void run(const std::vector<std::string>& argv);
    std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }

private:
    MediaFiles() = default;
    nvr::ByteBuffer made(const std::string& name, const std::vector<std::string>& argv);

    testing_support::TemporaryDirectory folder_;
    std::map<std::string, nvr::ByteBuffer> made_;
};

nvr::ByteBuffer readFile(const std::filesystem::path& path);
nvr::ByteBuffer bytes(std::initializer_list<std::uint8_t> values);

// The NAL units of an Annex B stream (start codes removed), in stream order.
std::vector<std::vector<std::uint8_t>> annexBUnits(const nvr::ByteBuffer& stream);
// Groups units into access units at each access unit delimiter and writes each with 4-byte lengths.
std::vector<nvr::ByteBuffer> lengthPrefixedAccessUnits(const std::vector<std::vector<std::uint8_t>>& units, bool h265);

// `jpeg` cut to its first `keep` bytes.
nvr::ByteBuffer truncated(const nvr::ByteBuffer& jpeg, std::size_t keep);
// `jpeg` with a run of its entropy-coded data, after the start of scan, overwritten by a marker that
// cannot appear there.
nvr::ByteBuffer corruptedScan(const nvr::ByteBuffer& jpeg);

} // namespace media_testing
