#pragma once

#include "NvrAPI/ByteBuffer.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"

#include <optional>

namespace nvr {

// What a decoder needs to know of a stream before it reads a picture: codec and picture size.
struct FormatDescription {
    CodecType codec = CodecType::jpeg;
    Dimensions dimensions;

    bool operator==(const FormatDescription&) const = default;
};

// One encoded picture as a decoder takes it: the bytes (shared, never copied) and, when the producer
// knows it, the stream's format.
struct SampleBuffer {
    ByteBuffer data;
    std::optional<FormatDescription> formatDescription;
};

} // namespace nvr
