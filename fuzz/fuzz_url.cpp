// Request URLs given by users, links and recorders, and the WebSocket client's ws/wss URLs, which are read by the
// same rules. Properties: a URL that parses has a host and a target that starts with "/", and the absolute text it
// is sent as (scheme, Host header, target) parses back to the same URL; the logged form of it is computed without
// failing. Beneath it, in each form the URL reader takes: a text that parses reads back the same from its own text, a
// host read from an authority stops at the authority's delimiters, and a path after an authority is empty or begins
// with "/".
#include "NvrLog/Redaction.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Text/UrlParsing.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void checkReader(std::string_view text, platform::UrlForm form) {
    using HostType = boost::urls::host_type;
    auto parsed = platform::parseUrl(text, form);
    if (!parsed) {
        return;
    }
    const std::string_view host = parsed->encoded_host();
    if (parsed->has_authority() && parsed->host_type() != HostType::ipv6 &&
        parsed->host_type() != HostType::ipvfuture && host.find_first_of(":/?#@") != std::string_view::npos) {
        std::fprintf(stderr, "property broken: host %.*s\n", static_cast<int>(host.size()), host.data());
        std::abort();
    }
    if (parsed->has_authority() && !parsed->encoded_path().empty() && parsed->encoded_path().front() != '/') {
        std::fprintf(stderr, "property broken: a path after an authority without a leading /\n");
        std::abort();
    }
    auto again = platform::parseUrl(parsed->buffer(), form);
    if (!again || again->buffer() != parsed->buffer() || again->host_type() != parsed->host_type() ||
        again->encoded_host() != parsed->encoded_host() || again->port() != parsed->port() ||
        again->encoded_path() != parsed->encoded_path()) {
        std::fprintf(stderr, "property broken: the text does not read back the same\n");
        std::abort();
    }
}

// The request reading under one pair of schemes (http/https, or ws/wss as the WebSocket client reads its URLs).
void checkRequestReading(std::string_view text, std::string_view plain, std::string_view secure) {
    auto url = platform::http::Url::tryParse(text, plain, secure);
    if (!url) {
        return;
    }
    if (url->host.empty() || url->target.empty() || url->target.front() != '/' || url->port == 0)
        std::abort();
    const std::string absolute = std::string(url->https ? secure : plain) + "://" + url->hostHeader() + url->target;
    auto again = platform::http::Url::tryParse(absolute, plain, secure);
    if (!again) {
        std::fprintf(stderr, "property broken: %s does not parse\n", absolute.c_str());
        std::abort();
    }
    if (!(*again == *url)) {
        std::fprintf(stderr, "property broken: %s parses to another URL\n", absolute.c_str());
        std::abort();
    }
    (void)url->origin();
    (void)nvr::maskedForLogging(*url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto form : {platform::UrlForm::uri, platform::UrlForm::uriReference, platform::UrlForm::absoluteUri}) {
        checkReader(text, form);
    }
    checkRequestReading(text, "http", "https");
    checkRequestReading(text, "ws", "wss");
    // parse is the http reading that throws.
    bool parsed = true;
    try {
        (void)platform::http::Url::parse(text);
    } catch (const platform::http::HttpError&) {
        parsed = false;
    }
    if (parsed != platform::http::Url::tryParse(text, "http", "https").has_value())
        std::abort();
    return 0;
}
