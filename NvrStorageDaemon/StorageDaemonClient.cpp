/*
 * Implements the daemon's HTTPS client. Every request goes through exchange, which turns any
 * client failure into a `transport` error. validateResponse maps the status to a result or to a
 * DaemonClientError, and decodeWith turns any parse or decode failure into malformedResponse.
 * Instance requests share one session built with the instance's pinning delegate. The static
 * operations build their URL with makeBase and makeURL, then use a one-shot client with the
 * shorter static timeouts. getSystemCapturingCert first captures the server's leaf certificate and
 * then calls getSystem pinned to it.
 */
#include "NvrStorageDaemon/StorageDaemonClient.hpp"

#include "NvrLog/Redaction.hpp"
#include "NvrNet/Trust/NVRIdentityCapturer.hpp"
#include "Platform/Json/JsonMessage.hpp"
#include "Platform/Text/Base64.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/UrlParsing.hpp"

#include <boost/json/object.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>

#include <algorithm>

namespace nvr {

namespace http = platform::http;

namespace {

constexpr std::string_view kSystemPath = "/vtnvr/system/system";
constexpr std::string_view kStatusPath = "/v1/status";

// Views the bytes as text without copying; the view is valid only while the vector lives.
std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Accepts only ASCII letters, digits and "-._~", so the host handed to set_encoded_host needs no
// percent-encoding. An empty host is refused.
bool isRegName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    });
}

std::string encodedQueryPart(std::string_view text) {
    // Everything but the unreserved characters, so that "+", "&", "=" and "/" in a value arrive as sent.
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

struct Reply {
    int status = 0;
    std::vector<std::uint8_t> body;
};

// Sends and reads the body; any failure of the HTTP client (the pin refusing the server included) becomes
// `transport` carrying it. The body of an error status is read only as far as its message needs.
asio::awaitable<Reply> exchange(std::shared_ptr<http::Client> client, http::Request request, bool capErrorBody) {
    // The try also covers collecting the body, so a body over its size limit also surfaces as
    // `transport`.
    try {
        auto response = co_await client->execute(std::move(request));
        Reply reply;
        reply.status = response.status();
        // With capErrorBody false, as in checkStatus, a reply of any status is read up to
        // maxBodyBytes.
        if (capErrorBody && (reply.status < 200 || reply.status > 299)) {
            reply.body = co_await response.collectErrorBody(StorageDaemonClient::maxErrorBodyBytes);
        } else {
            reply.body = co_await response.collect(StorageDaemonClient::maxBodyBytes);
        }
        co_return reply;
    } catch (...) {
        throw DaemonClientError::transport(std::current_exception());
    }
}

// A client for one request of a static operation; closed when the operation drops it.
std::shared_ptr<http::Client> oneShotClient(std::string_view host, std::optional<CertificateDer> pinnedCertificate,
                                            std::chrono::milliseconds readTimeout) {
    auto delegate = std::make_shared<CertPinningDelegate>(std::move(pinnedCertificate));
    http::ClientConfiguration configuration;
    configuration.readTimeout = readTimeout;
    // The pin rule, or the loopback and system-roots rule when there is no pin, applies to this
    // host.
    configuration.tls = delegate->trustPolicy(host);
    configuration.poolSizePerOrigin = 0;
    return std::make_shared<http::Client>(std::move(configuration));
}

// The settings route with Basic credentials, through a client of its own; the validated body.
asio::awaitable<std::vector<std::uint8_t>> systemRequest(http::Method method, std::string host, int port,
                                                         std::string authorization,
                                                         std::optional<CertificateDer> pinnedCertificate,
                                                         std::optional<std::vector<std::uint8_t>> body) {
    // The URL is checked before a client exists; a bad host or port fails with malformedURL naming
    // the route.
    auto url = StorageDaemonClient::makeURL(StorageDaemonClient::makeBase(host, port), kSystemPath, {});
    if (!url) {
        throw DaemonClientError::malformedURL(std::string(kSystemPath));
    }
    auto client = oneShotClient(host, std::move(pinnedCertificate), StorageDaemonClient::staticReadTimeout);
    http::Request request{method,
                          *url,
                          {{"Authorization", std::move(authorization)}, {"Accept", "application/json"}},
                          std::nullopt,
                          StorageDaemonClient::staticRequestDeadline};
    if (body) {
        request.headers.add("Content-Type", "application/json");
        request.body = std::move(body);
    }
    auto reply = co_await exchange(client, std::move(request), true);
    co_return StorageDaemonClient::validateResponse(reply.status, std::move(reply.body));
}

} // namespace

// For example, "admin" and "pw" give "admin:pw", sent as "Basic YWRtaW46cHc=".
std::string basicAuthorization(std::string_view username, std::string_view password) {
    std::string credentials;
    credentials.reserve(username.size() + 1 + password.size());
    credentials.append(username).append(":").append(password);
    return "Basic " + platform::base64Encode(credentials);
}

// The initialisers run in declaration order. daemonBase_ is built from `host` before host_ moves
// it, and authHeaderValue_ reads username_ and password_ after they are set. Reordering the
// members would break both.
StorageDaemonClient::StorageDaemonClient(std::string host, int port, std::string username, std::string password,
                                         std::optional<CertificateDer> pinnedCertificate)
    : log_(Logger::pellucam("StorageDaemonClient")), daemonBase_(makeBase(host, port)), host_(std::move(host)),
      username_(std::move(username)), password_(std::move(password)),
      authHeaderValue_(basicAuthorization(username_, password_)),
      pinningDelegate_(std::make_shared<CertPinningDelegate>(std::move(pinnedCertificate))) {
    http::ClientConfiguration configuration;
    configuration.readTimeout = instanceReadTimeout;
    configuration.tls = pinningDelegate_->trustPolicy(host_);
    session_ = std::make_shared<http::Client>(std::move(configuration));
}

// Requests still running on the session fail with `transport`, and executeRaw logs them as such.
StorageDaemonClient::~StorageDaemonClient() {
    session_->shutdownNow();
}

asio::awaitable<std::vector<std::uint8_t>>
StorageDaemonClient::executeRaw(http::Method method, std::string path, DaemonQueryItems queryItems,
                                std::optional<std::vector<std::uint8_t>> bodyData) {
    auto url = makeURL(daemonBase_, path, queryItems);
    if (!url) {
        throw DaemonClientError::malformedURL(std::move(path));
    }
    // The query may carry anything a caller put there: the log line leaves it out.
    const std::string logged =
        std::string(http::methodName(method)) + " " + maskedForLogging(makeURL(daemonBase_, path, {}).value_or(""));

    http::Request request{method,
                          *url,
                          {{"Authorization", authHeaderValue_}, {"Accept", "application/json"}},
                          std::nullopt,
                          instanceRequestDeadline};
    if (bodyData) {
        request.headers.add("Content-Type", "application/json");
        request.body = std::move(bodyData);
    }
    // Two separate tries: a transport failure logs its cause, while a rejected status logs the
    // status code and the error, and both rethrow the same error.
    Reply reply;
    try {
        reply = co_await exchange(session_, std::move(request), true);
    } catch (const DaemonClientError& error) {
        log_.w("✗ " + logged + " error=" + debugDescribeError(error.cause()), __FILE__, "executeRaw", __LINE__);
        throw;
    }
    try {
        co_return validateResponse(reply.status, std::move(reply.body));
    } catch (const DaemonClientError& error) {
        log_.w("✗ " + logged + " status=" + std::to_string(reply.status) + " error=" + error.debugDescription(),
               __FILE__, "executeRaw", __LINE__);
        throw;
    }
}

asio::awaitable<void> StorageDaemonClient::sendVoid(http::Method method, std::string path,
                                                    DaemonQueryItems queryItems) {
    co_await executeRaw(method, std::move(path), std::move(queryItems), std::nullopt);
}

// The decoder is taken as a std::function so the header's templates can share this one catch. Any
// exception, from parsing or decoding, becomes malformedResponse with its description.
void StorageDaemonClient::decodeWith(std::span<const std::uint8_t> body,
                                     const std::function<void(const boost::json::value&)>& decode) {
    try {
        decode(platform::parseJson(asText(body)));
    } catch (...) {
        throw DaemonClientError::malformedResponse(debugDescribeError(std::current_exception()));
    }
}

asio::awaitable<void>
StorageDaemonClient::setPorts(std::string host, int port, std::string username, std::string password,
                              std::optional<CertificateDer> pinnedCertificate, std::optional<std::int64_t> httpPort,
                              std::optional<std::int64_t> httpsPort, std::optional<BindScope> bindScope) {
    auto text = platform::serializeJson(daemonPortSettingsBody(httpPort, httpsPort, bindScope));
    co_await systemRequest(http::Method::put, std::move(host), port, basicAuthorization(username, password),
                           std::move(pinnedCertificate), std::vector<std::uint8_t>(text.begin(), text.end()));
}

asio::awaitable<DaemonSystemInfo> StorageDaemonClient::getSystem(std::string host, int port, std::string username,
                                                                 std::string password,
                                                                 std::optional<CertificateDer> pinnedCertificate) {
    auto body = co_await systemRequest(http::Method::get, std::move(host), port, basicAuthorization(username, password),
                                       std::move(pinnedCertificate), std::nullopt);
    co_return decodeDaemonSystemInfo(std::span<const std::uint8_t>(body));
}

asio::awaitable<StorageDaemonClient::SystemWithCertificate>
StorageDaemonClient::getSystemCapturingCert(std::string host, int port, std::string username, std::string password) {
    // Checked first, so an unusable host or port fails before any connection is opened. It also
    // guarantees the uint16 cast below is in range.
    if (!makeBase(host, port)) {
        throw DaemonClientError::malformedURL(std::string(kSystemPath));
    }
    // Nothing secret travels on the capturing connection; the credentials go only to the leaf seen there.
    NVRIdentityResult identity;
    try {
        identity = co_await NVRIdentityCapturer::capture(host, static_cast<std::uint16_t>(port), captureTimeout);
    } catch (...) {
        throw DaemonClientError::transport(std::current_exception());
    }
    SystemWithCertificate result;
    // `identity.certificateDer` is passed as an lvalue and is only moved into the result after the
    // pinned request returns. A server that presents a different leaf fails here with `transport`.
    result.info =
        co_await getSystem(std::move(host), port, std::move(username), std::move(password), identity.certificateDer);
    result.capturedCertificate = std::move(identity.certificateDer);
    co_return result;
}

asio::awaitable<DaemonStatus> StorageDaemonClient::checkStatus(std::string host, int port,
                                                               std::optional<CertificateDer> pinnedCertificate) {
    auto url = makeURL(makeBase(host, port), kStatusPath, {});
    if (!url) {
        throw DaemonClientError::malformedURL(std::string(kStatusPath));
    }
    // statusTimeout serves as both the read timeout and the request deadline.
    auto client = oneShotClient(host, std::move(pinnedCertificate), statusTimeout);
    // No credentials and no other header: the status document is public.
    http::Request request{http::Method::get, *url, {}, std::nullopt, statusTimeout};
    // validateResponse is skipped, so the body of any status is decoded as the status document.
    auto reply = co_await exchange(client, std::move(request), false);
    co_return decode<DaemonStatus>(reply.body, daemonStatusFromJson);
}

// For example, 500 with the plain body "disk full" becomes server(500, "disk full"), and 503 with
// an empty body becomes server(503, "HTTP 503").
std::vector<std::uint8_t> StorageDaemonClient::validateResponse(int status, std::vector<std::uint8_t> body) {
    if (status >= 200 && status <= 299) {
        return body;
    }
    // Tested before the body is read, so a 401 body is never used as a message.
    if (status == 401) {
        throw DaemonClientError::unauthorized();
    }
    if (auto message = platform::messageOfStringObject(asText(body))) {
        throw DaemonClientError::server(status, std::move(*message));
    }
    auto text = asText(body);
    // Empty or non-UTF-8 bodies fall through to the generic "HTTP <status>" text.
    if (!text.empty() && platform::isValidUtf8(text)) {
        throw DaemonClientError::server(status, std::string(text));
    }
    throw DaemonClientError::server(status, "HTTP " + std::to_string(status));
}

std::optional<std::string> StorageDaemonClient::makeBase(std::string_view host, int port) {
    if (port < 0 || port > 65535) {
        return std::nullopt;
    }
    boost::urls::url url;
    url.set_scheme("https");
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    std::string_view bare = bracketed ? host.substr(1, host.size() - 2) : host;
    if (auto v6 = boost::urls::parse_ipv6_address(bare)) {
        url.set_host_ipv6(*v6);
    } else if (bracketed) {
        return std::nullopt;
    } else if (auto v4 = boost::urls::parse_ipv4_address(bare)) {
        url.set_host_ipv4(*v4);
    } else if (isRegName(bare) && !platform::isDigitsAndDots(bare)) {
        url.set_encoded_host(bare);
    } else {
        return std::nullopt;
    }
    url.set_port_number(static_cast<std::uint16_t>(port));
    return std::string(url.buffer());
}

std::optional<std::string> StorageDaemonClient::makeURL(const std::optional<std::string>& base, std::string_view path,
                                                        const DaemonQueryItems& queryItems) {
    if (!base) {
        return std::nullopt;
    }
    // The root path is written into the text: Boost.URL 1.81 sets a lone "/" as "/./".
    const std::string root = *base + "/";
    auto parsed = platform::parseUrl(root, platform::UrlForm::absoluteUri);
    if (!parsed) {
        return std::nullopt;
    }
    boost::urls::url url = std::move(*parsed);
    std::string fullPath = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    // Both "" and "/" leave the root path as written in the text.
    if (fullPath != "/") {
        url.set_path(fullPath);
    }
    // Without items, no "?" is added.
    if (!queryItems.empty()) {
        std::string query;
        for (const auto& [name, value] : queryItems) {
            if (!query.empty()) {
                query += '&';
            }
            query += encodedQueryPart(name);
            query += '=';
            query += encodedQueryPart(value);
        }
        url.set_encoded_query(query);
    }
    return std::string(url.buffer());
}

} // namespace nvr
