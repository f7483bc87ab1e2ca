// Invite links pasted by the user. A link that parses encodes to a URL that parses back to the same link;
// and a link made from any UTF-8 texts (split from the input at NUL bytes) survives an encode and a parse.
#include "NvrStorageDaemon/InviteLink.hpp"
#include "Platform/Text/Unicode.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

using nvr::InviteLink;

namespace {

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const auto nul = text.find('\0');
        out.push_back(text.substr(0, nul));
        if (nul == std::string_view::npos)
            return out;
        text.remove_prefix(nul + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto link = InviteLink::parse(text)) {
        if (link->host().empty() || link->code().empty() || link->port() < 1 || link->port() > 65535 ||
            link->fingerprint().size() != 64)
            std::abort();
        if (InviteLink::parse(link->encode()) != link)
            std::abort();
    }

    const auto parts = pieces(text);
    if (parts.size() >= 3) {
        const std::string fingerprint(64, 'a');
        const std::string_view host = parts[0], code = parts[1], name = parts[2];
        if (host.empty() || code.empty() || !platform::isValidUtf8(text))
            return 0;
        const std::int64_t port = 1 + static_cast<std::int64_t>(host.size() * 7919 + code.size()) % 65535;
        std::optional<std::string> maybeName;
        if (parts.size() == 3)
            maybeName = std::string(name);
        const InviteLink link(std::string(host), port, fingerprint, std::string(code), maybeName);
        if (InviteLink::parse(link.encode()) != link)
            std::abort();
    }
    return 0;
}
