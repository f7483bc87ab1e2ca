#pragma once

// What may appear of an address in a log line.

#include <string>
#include <string_view>

namespace platform::http {
struct Url;
}

namespace nvr {

// The form of a host, address or URL text that goes into a log message: credentials first replaced by
// redactRTSPCredentials, then every host label but the last replaced by "x.x.x" and user information dropped
// ("rtsp://u:p@192.168.1.20:554/live" -> "rtsp://x.x.x.20:554/live"). A host without a dot stays as it is.
std::string maskedForLogging(std::string_view text);
// The same for a request URL, taken as its absolute text ("https://" + host header + target).
std::string maskedForLogging(const platform::http::Url& url);

// The host masking alone, on the text as given (no credential redaction first).
std::string maskHostForLogging(std::string_view text);

// Replaces the credential parts of a camera URL with "[REDACTED]": user information, the query values of
// user/password/token/auth, key=value credentials inside path segments, and token-like path segments of 20 or
// more characters. The host is kept.
std::string redactRTSPCredentials(std::string_view text);

} // namespace nvr
