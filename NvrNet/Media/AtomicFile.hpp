#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nvr {

// Puts `bytes` at `path` so that the path holds either its old file or the whole new one: the bytes go to a
// new file beside it (created exclusively), are synced, and the new file is renamed over the path. On any
// failure the new file is removed and the old one is left as it was. Throws std::system_error with the
// failing call's errno.
void replaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace nvr
