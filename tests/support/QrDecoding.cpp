/*
 * Decodes a QR picture by running zbarimg in raw binary mode; a nonzero exit or empty output gives
 * nothing.
 */
#include "support/QrDecoding.hpp"

#include "support/ChildProcess.hpp"

namespace testing_support {

std::optional<std::string> decodeQrCode(const std::filesystem::path& picture) {
    const auto result = runChild({"zbarimg", "--raw", "-q", "-Sbinary", picture.string()});
    if (result.exitCode != 0 || result.out.empty()) {
        return std::nullopt;
    }
    return result.out;
}

} // namespace testing_support
