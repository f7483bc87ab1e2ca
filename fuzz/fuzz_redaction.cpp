// Log redaction of addresses and camera URLs. Properties:
//   - redacting twice equals redacting once (redactRTSPCredentials, maskedForLogging, maskHostForLogging);
//   - for a URL built as rtsp://USER:PASS@host/path, with USER and PASS made of the characters user
//     information may hold, the redacted and masked texts do not depend on PASS and never contain it.
// The input's first two bytes give the lengths of USER and PASS, the next one the length of the host; the
// bytes after them are mapped onto those alphabets, and the rest is the path. The whole input is also
// redacted as it is.
#include "NvrLog/Redaction.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view output) {
    std::fprintf(stderr, "property broken: %s\ninput:  %.*s\noutput: %.*s\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(output.size()), output.data());
    std::abort();
}

template <class F> void checkIdempotent(const char* name, F redact, std::string_view text) {
    const std::string once = redact(text);
    if (redact(once) != once)
        fail(name, text, once);
}

// Unreserved characters, sub-delimiters and "%" (percent-encoded octets); PASS may also hold ":".
constexpr std::string_view userAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=%";
constexpr std::string_view passwordAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=%:";
constexpr std::string_view hostAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789-.";

std::string take(std::string_view& bytes, std::size_t length, std::string_view alphabet) {
    std::string out;
    for (std::size_t i = 0; i < length && !bytes.empty(); ++i) {
        out.push_back(alphabet[static_cast<unsigned char>(bytes.front()) % alphabet.size()]);
        bytes.remove_prefix(1);
    }
    return out;
}

std::string masked(std::string_view text) {
    return nvr::maskedForLogging(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkIdempotent("redactRTSPCredentials twice", nvr::redactRTSPCredentials, input);
    checkIdempotent("maskedForLogging twice", masked, input);
    checkIdempotent("maskHostForLogging twice", nvr::maskHostForLogging, input);

    if (size < 3)
        return 0;
    std::string_view bytes = input.substr(3);
    const std::string user = take(bytes, static_cast<unsigned char>(input[0]) % 32, userAlphabet);
    const std::string password = take(bytes, 1 + static_cast<unsigned char>(input[1]) % 32, passwordAlphabet);
    const std::string host = take(bytes, 1 + static_cast<unsigned char>(input[2]) % 32, hostAlphabet);
    const std::string path(bytes);
    auto url = [&](std::string_view pass) {
        return "rtsp://" + user + ":" + std::string(pass) + "@" + host + "/" + path;
    };
    const std::string withPassword = url(password);
    const std::string withOther = url(password == "pw" ? "wp" : "pw");
    for (auto redact : {nvr::redactRTSPCredentials, masked}) {
        const std::string out = redact(withPassword);
        const std::string reference = redact(withOther);
        if (out != reference)
            fail("the redacted text depends on the password", withPassword, out);
        if (out.find(password) != std::string::npos && reference.find(password) == std::string::npos)
            fail("the redacted text shows the password", withPassword, out);
    }
    return 0;
}
