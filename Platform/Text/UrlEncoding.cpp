/*
 * Percent-encoding through boost::urls::encode, with one set of allowed characters for each URL
 * part. Path segments keep unreserved characters, query names and values keep those plus ":@/?",
 * and fixed routes keep pchars plus "/". encodedQuery builds a whole query from a map through the
 * query-component encoder.
 */
#include "Platform/Text/UrlEncoding.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace platform {

namespace {

namespace urls = boost::urls;

constexpr urls::grammar::lut_chars queryComponentChars = urls::unreserved_chars + ":@/?";
// pchars holds unreserved characters, sub-delims, ":" and "@"; "%" is not in it, so a "%" in a
// route is encoded as well.
constexpr urls::grammar::lut_chars routeChars = urls::pchars + '/';

} // namespace

std::string percentEncodedPathSegment(std::string_view value) {
    return urls::encode(value, urls::unreserved_chars);
}

bool isPlainPathSegment(std::string_view value) {
    return !value.empty() && value != "." && value != "..";
}

std::string percentEncodedQueryComponent(std::string_view value) {
    return urls::encode(value, queryComponentChars);
}

std::string encodedQuery(const std::map<std::string, std::string>& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) {
            query += '&';
        }
        query += percentEncodedQueryComponent(name);
        query += '=';
        query += percentEncodedQueryComponent(value);
    }
    return query;
}

std::string percentEncodedRoute(std::string_view route) {
    return urls::encode(route, routeChars);
}

} // namespace platform
