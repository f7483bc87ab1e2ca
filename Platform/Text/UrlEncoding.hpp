#pragma once

// Percent-encoding of values that come from outside (record ids, names, free text) on their way into a URL.
// Every byte outside the set a form keeps is written as "%" and two upper-case hexadecimal digits, so a value
// can never add a path segment, start a query, add a query item or carry a fragment.

#include <map>
#include <string>
#include <string_view>

namespace platform {

// One path segment: every byte but RFC 3986's unreserved characters (A-Z a-z 0-9 - . _ ~) is encoded, "/" and
// "%" included: "generic. ONVIF.IpCamera" -> "generic.%20ONVIF.IpCamera", "a/b" -> "a%2Fb".
// The dot segments "." and ".." and the empty text pass through unchanged, since encoding cannot neutralise
// them; callers refuse them with isPlainPathSegment first.
std::string percentEncodedPathSegment(std::string_view value);

// False for "", "." and "..": values that would name no segment, or step out of the one they are put in.
bool isPlainPathSegment(std::string_view value);

// A query item's name or value: unreserved characters and ":", "@", "/", "?" stay, everything else is encoded,
// so "&", "=", "+" (as %2B), "#", "%" and blanks (as %20) always are.
std::string percentEncodedQueryComponent(std::string_view value);

// "name=value" pairs joined with "&", each side encoded as above, in the map's (byte-wise ascending) order of
// names. The empty map gives "".
std::string encodedQuery(const std::map<std::string, std::string>& items);

// The path text of a fixed route (the program's own, never outside input) as it goes into a URL: its "/" keep
// separating segments, and any byte a path segment cannot hold is encoded, "?" and "#" included.
std::string percentEncodedRoute(std::string_view route);

} // namespace platform
