#pragma once

#include "NvrAPI/LiveVideoFormat.hpp"

#include <cstdint>
#include <span>

namespace nvr {

// Reads one stream-format record (big-endian: codec id, width, height, then the SPS, PPS and VPS blocks,
// each with a 16-bit length) from the front of `bytes`, and advances `bytes` past what it read. Bytes after
// the VPS block are left. Throws NVRError::transientFailure naming what was incomplete or unknown.
LiveVideoFormat deserializeLiveVideoFormat(std::span<const std::uint8_t>& bytes);

} // namespace nvr
