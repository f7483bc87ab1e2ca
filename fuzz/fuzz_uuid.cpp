// UUID texts and 16-byte values. Properties: a text that parses is the upper-case form of its UUID and parses
// back to the same value; any 16 bytes make a UUID whose text parses back to it.
#include "Platform/Text/Uuid.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto uuid = platform::Uuid::parse(text)) {
        const std::string written = uuid->string();
        std::string upper(text);
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (written != upper || platform::Uuid::parse(written) != uuid)
            std::abort();
        (void)std::hash<platform::Uuid>{}(*uuid);
    }
    auto fromBytes = platform::Uuid::fromBytes(data, size);
    if (fromBytes.has_value() != (size == 16))
        std::abort();
    if (fromBytes && (platform::Uuid::parse(fromBytes->string()) != fromBytes ||
                      fromBytes->isNil() != (*fromBytes == platform::Uuid())))
        std::abort();
    return 0;
}
