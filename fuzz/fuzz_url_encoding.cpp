// The encoders that put outside values into URLs: whatever the value, a path segment comes out as unreserved
// characters and %XX escapes only (so it stays one segment), a query component never carries a delimiter of
// the query, and both decode back to the value byte for byte.
#include "Platform/Text/UrlEncoding.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // lower-case escapes are not what the encoders write
}

// Decodes an encoded text; every "%" must start an upper-case escape and every other byte pass `kept`.
template <class Kept> bool decode(std::string_view encoded, Kept kept, std::string& out) {
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            if (i + 2 >= encoded.size()) {
                return false;
            }
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (kept(encoded[i])) {
            out += encoded[i];
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view value(reinterpret_cast<const char*>(data), size);

    std::string segment;
    if (!decode(platform::percentEncodedPathSegment(value), isUnreserved, segment) || segment != value) {
        std::abort();
    }

    auto queryKept = [](char c) { return isUnreserved(c) || c == ':' || c == '@' || c == '/' || c == '?'; };
    std::string component;
    if (!decode(platform::percentEncodedQueryComponent(value), queryKept, component) || component != value) {
        std::abort();
    }

    const auto query = platform::encodedQuery({{std::string(value), std::string(value)}});
    if (query.find_first_of("&#+ ") != std::string::npos || query.find('=') != query.rfind('=')) {
        std::abort();
    }
    return 0;
}
