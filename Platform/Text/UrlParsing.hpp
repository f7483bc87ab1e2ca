#pragma once

// URL texts read through Boost.URL, with the host read as RFC 3986 (3.2.2) reads it.
//
// Boost.URL 1.81 takes the longest IPv4 address at the start of a host and leaves the rest of the host to the
// path: "http://10.0.0.5.nip.io:80/x" comes back with the host 10.0.0.5, no port and the path ".nip.io:80/x",
// and setting its path then gives "http://10.0.0.5/x", another server. Such a host is a registered name
// (wildcard DNS services hand out names like it). Every URL text the program reads goes through parseUrl, so
// that all of them agree on the host.

#include <boost/system/result.hpp>
#include <boost/url/url.hpp>

#include <string_view>

namespace platform {

// The grammar rule the whole text must match (RFC 3986, 3 / 4.1 / 4.3).
enum class UrlForm { uri, uriReference, absoluteUri };

// `text` as Boost.URL reads it in `form`, except that a host that merely begins like an IPv4 address is read
// as the registered name it is. Refused besides: a host of digits and dots alone that is no dotted-decimal
// IPv4 address ("1.2.3", "1.2.3.256", "01.2.3.4", "1.2.3.4.5"; see isDigitsAndDots), and a path after an
// authority that does not begin with "/" (what Boost.URL makes of "http://h:80:90/").
boost::system::result<boost::urls::url> parseUrl(std::string_view text, UrlForm form = UrlForm::uri);

// A non-empty host of ASCII digits and dots alone. Such a host is judged as an IPv4 address and nothing else:
// as a name it would reach the resolver, which reads "1.2.3" as 1.2.0.3 and "010.0.0.1" as 8.0.0.1.
bool isDigitsAndDots(std::string_view host);

} // namespace platform
