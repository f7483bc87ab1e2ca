#pragma once

// Reads a QR code back from a picture file with zbarimg, the way a phone camera would.

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// The code's bytes; nothing when zbarimg finds no code (or is not installed: check programInPath first).
std::optional<std::string> decodeQrCode(const std::filesystem::path& picture);

} // namespace testing_support
