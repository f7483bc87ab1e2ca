// Connection records read from keychain item comments (the JSON form and the older "|" form). Properties:
//   - a record that decodes encodes (never as the stand-in text) and decodes back to an equal record, and again
//     after a second encoding;
//   - an encoded record is JSON (it begins with "{").
#include "NvrNet/Trust/NVRConnectionRecord.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "property broken: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// Times read back exactly, the sign of zero included.
bool sameTime(double x, double y) {
    return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}

bool same(const nvr::NVRConnectionRecord& a, const nvr::NVRConnectionRecord& b) {
    return a.version == b.version && sameTime(a.registeredAt, b.registeredAt) && a.addresses == b.addresses &&
           a.appName == b.appName && a.appVersion == b.appVersion && a.computerName == b.computerName &&
           a.tlsCertificate == b.tlsCertificate && a.httpsPort == b.httpsPort && a.httpPort == b.httpPort &&
           a.ownerDeviceName == b.ownerDeviceName && a.isDaemon == b.isDaemon;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view comment(reinterpret_cast<const char*>(data), size);
    auto record = nvr::NVRConnectionRecord::decode(comment);
    if (!record)
        return 0;
    (void)record->isDaemonRecord();
    // What was read is written back as itself, never as the stand-in text (the round trip below tells).
    const std::string text = record->encoded();
    if (text.empty() || text.front() != '{')
        fail("an encoded record is not JSON", text);
    auto again = nvr::NVRConnectionRecord::decode(text);
    if (!again)
        fail("an encoded record does not decode", text);
    if (!same(*record, *again))
        fail("an encoded record decodes to another record", text);
    // The texts themselves may differ where the reader normalises a number ("-0" reads as 0).
    auto third = nvr::NVRConnectionRecord::decode(again->encoded());
    if (!third || !same(*again, *third))
        fail("a re-encoded record decodes to another record the second time", text);
    return 0;
}
