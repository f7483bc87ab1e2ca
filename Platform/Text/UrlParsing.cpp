#include "Platform/Text/UrlParsing.hpp"

#include <boost/url/error.hpp>
#include <boost/url/grammar/error.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/sub_delim_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace platform {

namespace {

namespace urls = boost::urls;

constexpr urls::grammar::lut_chars regNameChars = urls::unreserved_chars + urls::sub_delim_chars + '%';

boost::system::result<urls::url_view> parseAs(std::string_view text, UrlForm form) {
    switch (form) {
    case UrlForm::uri:
        return urls::parse_uri(text);
    case UrlForm::uriReference:
        return urls::parse_uri_reference(text);
    case UrlForm::absoluteUri:
        return urls::parse_absolute_uri(text);
    }
    return urls::grammar::error::invalid;
}

bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the host of an authority stands in `text`, found by the delimiters alone (RFC 3986, 3.2): after the
// scheme's "//" (or a reference's leading "//") and any user information, up to the port or the end of the
// authority. Nothing for a text without an authority or with an IP literal in brackets.
std::optional<Span> hostSpan(std::string_view text, UrlForm form) {
    std::size_t at = 0;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
        std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter)) {
        at = colon + 1;
    } else if (form != UrlForm::uriReference) {
        return std::nullopt;
    }
    if (text.substr(at, 2) != "//") {
        return std::nullopt;
    }
    at += 2;
    std::size_t authorityEnd = text.find_first_of("/?#", at);
    if (authorityEnd == std::string_view::npos) {
        authorityEnd = text.size();
    }
    const std::size_t userEnd = text.substr(at, authorityEnd - at).rfind('@');
    const std::size_t hostBegin = userEnd == std::string_view::npos ? at : at + userEnd + 1;
    if (hostBegin < authorityEnd && text[hostBegin] == '[') {
        return std::nullopt;
    }
    std::size_t hostEnd = text.find(':', hostBegin);
    if (hostEnd == std::string_view::npos || hostEnd > authorityEnd) {
        hostEnd = authorityEnd;
    }
    return Span{hostBegin, hostEnd};
}

bool isRegName(std::string_view host) {
    return std::all_of(host.begin(), host.end(), [](char c) { return regNameChars(c); }) &&
           urls::make_pct_string_view(host).has_value();
}

// What Boost.URL leaves to its caller: a registered name of digits and dots alone (see isDigitsAndDots), and a
// path after an authority that does not begin with "/" ("http://h:80:90/" gives the port 80 and the path
// ":90/"), which RFC 3986 (3.3) does not allow.
boost::system::result<urls::url> checked(urls::url url) {
    if (url.host_type() == urls::host_type::name && isDigitsAndDots(url.host())) {
        return urls::grammar::error::invalid;
    }
    if (url.has_authority() && !url.encoded_path().empty() && url.encoded_path().front() != '/') {
        return urls::grammar::error::invalid;
    }
    return url;
}

} // namespace

bool isDigitsAndDots(std::string_view host) {
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

boost::system::result<urls::url> parseUrl(std::string_view text, UrlForm form) {
    auto parsed = parseAs(text, form);
    const auto span = hostSpan(text, form);
    if (!span) {
        if (!parsed) {
            return parsed.error();
        }
        return checked(urls::url(*parsed));
    }
    const std::string_view host = text.substr(span->begin, span->end - span->begin);
    if (parsed && parsed->has_authority() && parsed->encoded_host() == host) {
        return checked(urls::url(*parsed));
    }
    // The host was cut short at an IPv4 address it begins with (or the text does not parse at all). Read the
    // text with a one-letter name in the host's place, then put the host back as a name.
    if (!isRegName(host)) {
        return parsed ? boost::system::result<urls::url>(urls::grammar::error::invalid) : parsed.error();
    }
    std::string standIn(text.substr(0, span->begin));
    standIn += 'h';
    standIn += text.substr(span->end);
    auto withStandIn = parseAs(standIn, form);
    if (!withStandIn) {
        return withStandIn.error();
    }
    urls::url url(*withStandIn);
    url.set_encoded_host(urls::pct_string_view(host));
    if (url.host_type() != urls::host_type::name || url.encoded_host() != host) {
        return urls::grammar::error::invalid;
    }
    return checked(std::move(url));
}

} // namespace platform
