// Request URLs given by users, links and recorders. Properties: a URL that parses has a host and a target
// that starts with "/", and the absolute text it is sent as (scheme, Host header, target) parses back to the
// same URL; the logged form of it is computed without failing. Beneath it, in each form the URL reader takes:
// a text that parses reads back the same from its own text, a host read from an authority stops at the
// authority's delimiters, and a path after an authority is empty or begins with "/".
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto form : {platform::UrlForm::uri, platform::UrlForm::uriReference, platform::UrlForm::absoluteUri}) {
        checkReader(text, form);
    }
    platform::http::Url url;
    try {
        url = platform::http::Url::parse(text);
    } catch (const platform::http::HttpError&) {
        return 0;
    }
    if (url.host.empty() || url.target.empty() || url.target.front() != '/' || url.port == 0)
        std::abort();
    const std::string absolute = std::string(url.https ? "https://" : "http://") + url.hostHeader() + url.target;
    try {
        if (!(platform::http::Url::parse(absolute) == url)) {
            std::fprintf(stderr, "property broken: %s parses to another URL\n", absolute.c_str());
            std::abort();
        }
    } catch (const platform::http::HttpError&) {
        std::fprintf(stderr, "property broken: %s does not parse\n", absolute.c_str());
        std::abort();
    }
    (void)url.origin();
    (void)nvr::maskedForLogging(url);
    return 0;
}
