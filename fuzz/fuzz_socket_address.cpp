// Socket address records of a resolved service. A record that decodes names a numeric address that reads
// back as one of its family, and the port is bytes 2 and 3.
#include "Platform/Bonjour/SocketAddressRecord.hpp"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto endpoint = platform::bonjour::decodeSocketAddressRecord({data, size});
    if (!endpoint)
        return 0;
    if (size < 16 || endpoint->port != (data[2] << 8 | data[3]))
        std::abort();
    unsigned char address[16];
    const int family = data[1] == platform::bonjour::kFamilyIPv6 ? AF_INET6 : AF_INET;
    if (::inet_pton(family, endpoint->host.c_str(), address) != 1 ||
        std::memcmp(address, data + (family == AF_INET6 ? 8 : 4), family == AF_INET6 ? 16 : 4) != 0)
        std::abort();
    return 0;
}
