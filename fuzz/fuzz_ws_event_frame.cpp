// One event web-socket message from outside: the header is read, and an EVENT frame's payload decoded, as the
// feed does it. Properties: a header comes back exactly for 8 or more bytes starting with version 1, with the
// fields the bytes say; a decoded event belongs to the NVR asked for.
#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Video/WsEventFrame.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    const auto header = nvr::parseWsFrameHeader(message);
    if (header.has_value() != (size >= 8 && data[0] == 1)) {
        std::abort();
    }
    if (!header) {
        return 0;
    }
    const std::uint32_t length =
        (std::uint32_t{data[4]} << 24) | (std::uint32_t{data[5]} << 16) | (std::uint32_t{data[6]} << 8) | data[7];
    if (header->payloadLength != length || header->streamId != ((data[2] << 8) | data[3]) ||
        header->type.has_value() != (data[1] >= 1 && data[1] <= 6)) {
        std::abort();
    }
    // The feed decodes only what the message holds; here the rest of the message stands in when it is short.
    const std::size_t available = size - 8;
    const auto payload = message.subspan(8, std::min<std::size_t>(available, length));
    static const nvr::InternetDateFormatter formatter;
    if (auto event = nvr::decodeWsEventPayload(payload, 7, formatter); event && event->nvrId() != 7) {
        std::abort();
    }
    return 0;
}
