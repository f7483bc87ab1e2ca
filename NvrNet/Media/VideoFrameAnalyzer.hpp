#pragma once

#include "NvrAPI/ByteBuffer.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"

#include <string>

namespace nvr::VideoFrameAnalyzer {

// Whether a payload can start a decoder: every JPEG picture; an H.264 payload whose first slice is an IDR
// slice; an H.265 payload whose first picture is IDR or clean random access (19, 20, 21). Payloads are
// length-prefixed (4-byte big-endian lengths, no start codes); a length of 0 or one that runs past the
// end gives false. Reads only the lengths and each unit's first byte.
bool isKeyframe(const ByteBuffer& payload, CodecType codec);

// One diagnostic line on a JPEG picture's marker structure, e.g.
// "jpeg len=27 eoi=true sof=baseline(SOF0) dqt=true dht=true order=dht-before-sof", or
// "jpeg len=3 no-SOI" for bytes that do not start a JPEG file.
std::string describeJpegPayload(const ByteBuffer& buffer);

} // namespace nvr::VideoFrameAnalyzer
