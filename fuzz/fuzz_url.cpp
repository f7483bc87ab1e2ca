// Request URLs given by users, links and recorders. Properties: a URL that parses has a host and a target
// that starts with "/", and the absolute text it is sent as (scheme, Host header, target) parses back to the
// same URL; the logged form of it is computed without failing.
#include "NvrLog/Redaction.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Http/Url.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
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
