/*
 * Inspects encoded payloads without decoding them. isKeyframe walks length-prefixed NAL units and
 * reads only the first header byte of each. describeJpegPayload walks JPEG marker segments up to
 * the start of scan and builds one diagnostic line from them. Both are stateless and check every
 * read against the payload size.
 */
#include "NvrNet/Media/VideoFrameAnalyzer.hpp"

#include "NvrNet/Media/NalScan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvr::VideoFrameAnalyzer {

bool isKeyframe(const ByteBuffer& payload, CodecType codec) {
    if (codec == CodecType::jpeg) {
        return true;
    }
    const std::uint8_t* bytes = payload.data();
    const std::size_t n = payload.size();
    std::size_t p = 0;
    // Each pass moves p past one whole unit. The length check keeps p + 4 + length within n, so p
    // never passes n and n - p cannot wrap. Units that decide nothing, such as parameter sets, are
    // skipped until a slice decides.
    while (n - p >= 4) {
        const auto length = static_cast<std::uint64_t>(NalScan::readU32BE(bytes + p));
        if (length == 0 || length > n - p - 4) {
            return false;
        }
        const std::uint8_t header = bytes[p + 4];
        if (codec == CodecType::h265) {
            // The H.265 unit type sits in bits 1 to 6 of the first header byte. For example, 0x26
            // gives (0x26 >> 1) & 0x3F = 19. Types below 10 are ordinary slices, so the first such
            // slice means no keyframe.
            const int type = (header >> 1) & 0x3F;
            if (type == 19 || type == 20 || type == 21) {
                return true;
            }
            if (type < 10) {
                return false;
            }
        } else {
            // H.264 keeps the unit type in the low five bits: 0x65 gives 5, an IDR slice, and 0x41
            // gives 1, a non-IDR slice.
            const int type = header & 0x1F;
            if (type == 1) {
                return false;
            }
            if (type == 5) {
                return true;
            }
        }
        p += 4 + static_cast<std::size_t>(length);
    }
    return false;
}

std::string describeJpegPayload(const ByteBuffer& buffer) {
    const std::uint8_t* bytes = buffer.data();
    const std::size_t n = buffer.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return "jpeg len=" + std::to_string(n) + " no-SOI";
    }
    const bool eoi = bytes[n - 2] == 0xFF && bytes[n - 1] == 0xD9;
    std::string_view kind;
    std::optional<std::size_t> firstFrame;
    std::optional<std::size_t> firstHuffman;
    bool dqt = false;
    bool dht = false;
    std::size_t v = 2;
    // The walk stops at the first byte that is not 0xFF. TEM and RST0 to RST7 have no length
    // field, so they advance by their two marker bytes alone.
    while (n - v >= 2 && bytes[v] == 0xFF) {
        const std::uint8_t code = bytes[v + 1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            v += 2;
            continue;
        }
        if (n - v < 4) {
            break;
        }
        // The big-endian length counts its own two bytes but not the marker. For example, 0x00
        // 0x43 gives 67, so the next marker is at v + 2 + 67.
        const std::size_t length = (std::size_t{bytes[v + 2]} << 8) | bytes[v + 3];
        if (length < 2) {
            break;
        }
        bool startOfScan = false;
        switch (code) {
        case 0xC0:
            kind = "baseline(SOF0)";
            break;
        case 0xC1:
            kind = "extended-sequential(SOF1)";
            break;
        case 0xC2:
            kind = "progressive(SOF2)";
            break;
        case 0xC3:
            kind = "lossless(SOF3)";
            break;
        case 0xC4:
            dht = true;
            if (!firstHuffman) {
                firstHuffman = v;
            }
            break;
        case 0xDB:
            dqt = true;
            break;
        case 0xDA:
            startOfScan = true;
            break;
        default:
            break;
        }
        // Scan data follows SOS and may itself contain 0xFF bytes, so the walk ends here. A DQT,
        // DHT or SOF that comes after the first scan is not reported.
        if (startOfScan) {
            break;
        }
        // kind is overwritten by each SOF seen, while firstFrame keeps the offset of the first one
        // for the order comparison.
        if (code >= 0xC0 && code <= 0xC3 && !firstFrame) {
            firstFrame = v;
        }
        // A segment that claims more bytes than there are ends the walk.
        v += 2 + length;
        if (v > n) {
            break;
        }
    }
    const auto boolText = [](bool value) { return value ? "true" : "false"; };
    std::string order = "n/a";
    // The order compares the offsets of the first DHT and the first SOF. It stays "n/a" unless
    // both were found before SOS.
    if (firstFrame && firstHuffman) {
        order = *firstHuffman < *firstFrame ? "dht-before-sof" : "dht-after-sof";
    }
    return "jpeg len=" + std::to_string(n) + " eoi=" + boolText(eoi) +
           " sof=" + std::string(kind.empty() ? "no-SOF-found" : kind) + " dqt=" + boolText(dqt) +
           " dht=" + boolText(dht) + " order=" + order;
}

} // namespace nvr::VideoFrameAnalyzer
