/*
 * Implements the raw-value lookups, the display formatting of a camera's video status, and status
 * equality. videoSummary joins, with a middle dot, whichever of the resolution, codec, frame rate
 * and bitrate yield text. The frame-rate and bitrate formatters share fixedOneDecimal, which
 * ignores the process locale. Equality compares the optional texts through textEqual rather than
 * plain ==.
 */
#include "NvrAPI/CameraStatus.hpp"

#include "NvrAPI/TextEquality.hpp"
#include "Platform/Text/Unicode.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace nvr {

namespace {

// printf-style "%.1f" that ignores the process locale.
std::string fixedOneDecimal(double value) {
    // 400 bytes hold the fixed form of any finite double: the largest has about 309 integer
    // digits, plus a sign, a point and one decimal.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

// An empty cluster has no scalar, so it is not numeric.
bool isNumericCharacter(std::string_view cluster) {
    // A character counts by its base scalar, as the platform classifies characters.
    const auto scalars = platform::decodeUtf8(cluster);
    return !scalars.empty() && platform::hasNumericValue(scalars.front());
}

} // namespace

// The State cases fill -1 to 4 with no gaps, so every raw value in that range casts to a declared
// case.
std::optional<CameraStatus::State> CameraStatus::stateFromRaw(std::int64_t raw) {
    if (raw >= -1 && raw <= 4)
        return static_cast<State>(raw);
    return std::nullopt;
}

// RecordingState has a gap from 2 to 99, so each of its four values is tested separately.
std::optional<CameraStatus::RecordingState> CameraStatus::recordingStateFromRaw(std::int64_t raw) {
    if (raw == -1 || raw == 0 || raw == 1 || raw == 100)
        return static_cast<RecordingState>(raw);
    return std::nullopt;
}

// Splits the text at each "x" cluster, ignoring leading and repeated separators. "640xx480" gives
// the pieces "640" and "480", and so does "x640x480x" once the trailing empty piece is removed.
// The result always uses a single ×, so "640xx480" becomes "640×480".
std::string CameraStatus::prettyResolution(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (auto cluster : platform::graphemeClusters(text)) {
        if (cluster == "x") {
            if (!pieces.back().empty())
                pieces.emplace_back();
        } else {
            pieces.back().append(cluster);
        }
    }
    if (pieces.back().empty())
        pieces.pop_back();
    // Exactly two non-empty pieces are required, so "1920" and "1x2x3" come back unchanged.
    if (pieces.size() != 2)
        return text;
    for (const auto& piece : pieces)
        for (auto cluster : platform::graphemeClusters(piece))
            if (!isNumericCharacter(cluster))
                return text;
    return pieces[0] + "\u00D7" + pieces[1];
}

// 24.97 rounds to 25 and is only 0.03 away, giving "25 fps". 29.5 rounds to 30 but is 0.5 away,
// giving "29.5 fps".
std::string CameraStatus::formatFramerate(double rate) {
    const double rounded = std::round(rate);
    // Whole numbers beyond the 64-bit range keep the decimal form rather than overflow the conversion.
    if (std::abs(rate - rounded) < 0.05 && rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(rounded)) + " fps";
    return fixedOneDecimal(rate) + " fps";
}

// Kilobits use integer division, so 1999 gives "1 kbps". From a million upward one decimal is
// kept, so 1500000 gives "1.5 Mbps". Zero and negative rates give no text.
std::optional<std::string> CameraStatus::formatBitrate(std::int64_t bitsPerSecond) {
    if (bitsPerSecond < 1000)
        return std::nullopt;
    if (bitsPerSecond < 1000000)
        return std::to_string(bitsPerSecond / 1000) + " kbps";
    return fixedOneDecimal(static_cast<double>(bitsPerSecond) / 1000000.0) + " Mbps";
}

std::optional<std::string> CameraStatus::videoSummary() const {
    std::vector<std::string> pieces;
    if (resolution && !resolution->empty())
        pieces.push_back(prettyResolution(*resolution));
    if (codec && !codec->empty())
        pieces.push_back(*codec);
    // A framerate of zero or below counts as not reported. formatBitrate drops a bitrate below
    // 1000.
    if (framerate > 0)
        pieces.push_back(formatFramerate(framerate));
    if (auto rate = formatBitrate(bitrate))
        pieces.push_back(std::move(*rate));
    if (pieces.empty())
        return std::nullopt;
    std::string out = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i)
        out += " \u00B7 " + pieces[i];
    return out;
}

// All twelve fields take part in the comparison.
bool operator==(const CameraStatus& a, const CameraStatus& b) {
    using detail::textEqual;
    return a.addressState == b.addressState && textEqual(a.addressError, b.addressError) &&
           a.initState == b.initState && textEqual(a.initError, b.initError) && a.videoState == b.videoState &&
           textEqual(a.videoError, b.videoError) && textEqual(a.codec, b.codec) &&
           textEqual(a.resolution, b.resolution) && a.recState == b.recState &&
           textEqual(a.recStateError, b.recStateError) && a.bitrate == b.bitrate && a.framerate == b.framerate;
}

} // namespace nvr
