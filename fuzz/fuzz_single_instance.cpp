// The single-instance listener's reading of what a later start sends over the local socket, as it arrives: every
// prefix of the input is read as the bytes received so far.
//
// Properties: no prefix reads as incomplete after one that read as complete or refused (the listener stops
// there); a complete message is exactly the bytes after the 4-byte big-endian length, as many as it announces,
// at most the cap; a refusal has an announced length over the cap or more bytes than announced; an incomplete
// read has fewer.
#include "Vantorix_Manager/App/SingleInstanceFraming.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using manager::HandOverReading;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void check(std::string_view received, const HandOverReading& reading) {
    if (received.size() < 4) {
        if (reading.status != HandOverReading::Status::incomplete)
            fail("read something before the length was whole");
        return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(received.data());
    const std::uint64_t announced = (std::uint64_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    const std::uint64_t total = 4 + announced;
    switch (reading.status) {
    case HandOverReading::Status::incomplete:
        if (announced > manager::handOverMaximumBytes || received.size() >= total)
            fail("incomplete although the message is over the cap or all there");
        break;
    case HandOverReading::Status::complete:
        if (announced > manager::handOverMaximumBytes || received.size() != total)
            fail("complete although the length is over the cap or does not match");
        if (reading.message.data() != received.data() + 4 || reading.message.size() != announced)
            fail("the message is not the bytes after the length");
        break;
    case HandOverReading::Status::refused:
        if (announced <= manager::handOverMaximumBytes && received.size() <= total)
            fail("refused a message within the cap with no bytes after it");
        if (!reading.message.empty())
            fail("a refusal carries a message");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    bool ended = false;
    for (std::size_t received = 0; received <= size; ++received) {
        const auto prefix = input.substr(0, received);
        const auto reading = manager::readHandOver(prefix);
        check(prefix, reading);
        if (ended && reading.status == HandOverReading::Status::incomplete)
            fail("incomplete again after a complete or refused read");
        ended = ended || reading.status != HandOverReading::Status::incomplete;
    }
    return 0;
}
