/*
 * Builds and reads invite URLs with Boost.URL. encode percent-encodes each value against a fixed
 * character set and appends the items in a fixed order. parse checks scheme, host and query,
 * splits the query by hand into the five known items, then checks each one. The file also holds
 * the SHA-256 fingerprint helper and the redeem error type; redeem itself only throws.
 */
#include "NvrStorageDaemon/InviteLink.hpp"

#include "NvrNet/Trust/NVRIdentityCapturer.hpp"
#include "Platform/Text/Unicode.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>

namespace nvr {
namespace {

namespace urls = boost::urls;

// What a query value may hold unencoded: the unreserved characters and those separators that carry no
// meaning inside a query item. "&", "=", "+", "#" and "%" are left out on purpose.
constexpr urls::grammar::lut_chars kValueChars = urls::unreserved_chars + "!$'()*,;:@/?";

// Example: "a b&c" encodes to "a%20b%26c", since blank and "&" are not in kValueChars.
std::string encodedValue(std::string_view value) {
    return urls::encode(value, kValueChars);
}

bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Only lower-case digits pass, so parse lower-cases the text before this check.
bool isFingerprint(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isLowerHexDigit);
}

// The first value of each wanted item, percent-decoded without treating "+" as a blank.
struct InviteItems {
    // The order of `names` fixes each item's index in `values`.
    static constexpr std::array<std::string_view, 5> names{"host", "port", "fp", "code", "name"};
    std::array<std::optional<std::string>, 5> values;

    // Callers pass only one of the five names; any other would index past the end of `values`.
    const std::optional<std::string>& operator[](std::string_view name) const {
        const auto at = std::find(names.begin(), names.end(), name) - names.begin();
        return values[static_cast<std::size_t>(at)];
    }
};

// Walks the raw query one "&"-separated item at a time, splitting each item at its first "=".
InviteItems collectItems(const urls::url_view& url) {
    InviteItems items;
    // The query is split here rather than walked with the URL library's parameter iterators: in the Boost.URL
    // release we build against, those read past the end of the text for some queries (an empty query
    // before a fragment, a last item without "=").
    std::string_view rest(url.encoded_query().data(), url.encoded_query().size());
    for (;;) {
        const auto separator = rest.find('&');
        const auto item = rest.substr(0, separator);
        // An item without "=" is skipped. "host=" yields an empty value that still fills the slot,
        // so a later "host=x" cannot replace it, and parse then rejects the empty host.
        const auto equals = item.find('=');
        if (equals != std::string_view::npos) {
            const auto key = urls::make_pct_string_view(item.substr(0, equals));
            const auto encodedValue = urls::make_pct_string_view(item.substr(equals + 1));
            // A key or value with a malformed escape such as "%zz" drops the whole item and leaves
            // the slot empty. A later well-formed duplicate can then fill it, and the same holds
            // for a value that is not valid UTF-8.
            if (key && encodedValue) {
                // Keys are compared after percent-decoding, so an escaped spelling of a known name
                // still matches.
                const auto name = key->decode();
                const auto at = std::find(InviteItems::names.begin(), InviteItems::names.end(), name);
                if (at != InviteItems::names.end()) {
                    auto& slot = items.values[static_cast<std::size_t>(at - InviteItems::names.begin())];
                    if (!slot) {
                        auto value = encodedValue->decode();
                        if (platform::isValidUtf8(value))
                            slot = std::move(value);
                    }
                }
            }
        }
        if (separator == std::string_view::npos)
            return items;
        // A trailing "&" leaves one empty item, which has no "=" and is skipped before the loop
        // ends.
        rest.remove_prefix(separator + 1);
    }
}

} // namespace

// Lower-casing here keeps equality and encode consistent with what parse produces.
InviteLink::InviteLink(std::string host, std::int64_t port, std::string fingerprint, std::string code,
                       std::optional<std::string> name)
    : host_(std::move(host)), port_(port), fingerprint_(platform::toLower(fingerprint)), code_(std::move(code)),
      name_(std::move(name)) {}

std::string InviteLink::encode() const {
    urls::url url;
    url.set_scheme("vtss");
    // The values are already encoded, so appending them to encoded_params does not encode them
    // again. The port is plain digits and needs no encoding.
    url.set_encoded_host("invite");
    auto params = url.encoded_params();
    params.append({"host", encodedValue(host_)});
    params.append({"port", std::to_string(port_)});
    params.append({"fp", encodedValue(fingerprint_)});
    params.append({"code", encodedValue(code_)});
    if (name_)
        params.append({"name", encodedValue(*name_)});
    return std::string(url.buffer());
}

std::optional<InviteLink> InviteLink::parse(std::string_view text) {
    auto parsed = urls::parse_uri(text);
    if (!parsed)
        return std::nullopt;
    const urls::url_view& url = *parsed;
    if (!url.has_scheme() || platform::toLower(url.scheme()) != "vtss")
        return std::nullopt;
    if (!url.has_authority() || platform::toLower(url.host()) != "invite")
        return std::nullopt;
    if (!url.has_query())
        return std::nullopt;

    const auto items = collectItems(url);
    const auto& host = items["host"];
    if (!host || host->empty())
        return std::nullopt;
    const auto& portText = items["port"];
    const auto port = portText ? parsePortText(*portText) : std::nullopt;
    if (!port)
        return std::nullopt;
    const auto& fingerprintText = items["fp"];
    if (!fingerprintText)
        return std::nullopt;
    // Upper-case hex is accepted here and kept in lower case.
    auto fingerprint = platform::toLower(*fingerprintText);
    if (!isFingerprint(fingerprint))
        return std::nullopt;
    const auto& code = items["code"];
    if (!code || code->empty())
        return std::nullopt;
    // An absent "name" stays absent, while "name=" gives an empty name; the two compare unequal.
    return InviteLink(*host, *port, std::move(fingerprint), *code, items["name"]);
}

std::string sha256Fingerprint(const std::vector<std::uint8_t>& der) {
    return sha256Hex(der);
}

// what_ is declared after kind_, expected_ and actual_, so debugDescription reads them already
// set. what() returns a pointer into what_ that stays valid while the error lives.
InviteRedeemError::InviteRedeemError(Kind kind, std::string expected, std::string actual)
    : kind_(kind), expected_(std::move(expected)), actual_(std::move(actual)), what_(debugDescription()) {}

InviteRedeemError InviteRedeemError::fingerprintMismatch(std::string expected, std::string actual) {
    return InviteRedeemError(Kind::fingerprintMismatch, std::move(expected), std::move(actual));
}

std::string InviteRedeemError::debugDescription() const {
    switch (kind_) {
    case Kind::fingerprintMismatch:
        return "fingerprintMismatch(expected: \"" + expected_ + "\", actual: \"" + actual_ + "\")";
    case Kind::missingCertificate:
        return "missingCertificate";
    case Kind::inviteFlowRemoved:
        return "inviteFlowRemoved";
    }
    // Reached only for a value outside the enum.
    return {};
}

// The exception is raised when the coroutine body runs, that is when the awaitable is awaited. The
// co_return only makes the function a coroutine.
asio::awaitable<ConnectionBundle> redeem(InviteLink /*invite*/) {
    throw InviteRedeemError::inviteFlowRemoved();
    co_return ConnectionBundle{};
}

} // namespace nvr
