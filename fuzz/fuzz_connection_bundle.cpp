// The connection bundle's JSON form, as read from a keychain item; whatever reads writes back to a text that
// reads as the same bundle.
#include "NvrStorageDaemon/ConnectionBundle.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nvr::ConnectionBundle bundle;
    try {
        bundle = nvr::decodeConnectionBundle(text);
    } catch (const platform::JsonDecodeError&) {
        return 0;
    }
    if (nvr::decodeConnectionBundle(nvr::encodeConnectionBundle(bundle)) != bundle)
        std::abort();
    return 0;
}
