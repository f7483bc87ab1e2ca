// Base64 decoding of outside text; whatever decodes re-encodes to a text that decodes to the same bytes
// (a text with non-zero bits after its last byte is accepted, so the texts themselves may differ).
#include "Platform/Text/Base64.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = platform::base64Decode(text);
    if (decoded && platform::base64Decode(platform::base64Encode(*decoded)) != decoded) {
        std::abort();
    }
    return 0;
}
