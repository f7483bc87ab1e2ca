/*
 * Talks to one NVR server over HTTP(S). It builds URLs below the checked root and "/vtnvr" base,
 * sends JSON requests through jsonClient_, and keeps reachability from counted failures.
 * Operations run on the service's serialized executor through onService. Reachability, shutDown_,
 * the strike count and the last known role are also read and written under reachabilityMutex_ by
 * paths that finish requests. Streaming requests use clients pooled by clamped connect time-out.
 * shutdown sets shutDown_ before anything else, so replies still in flight cannot change the
 * reachability it leaves.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/ErrorBase.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "NvrLog/Redaction.hpp"
#include "NvrNet/Wire/SystemDTO.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/UrlEncoding.hpp"
#include "Platform/Text/UrlParsing.hpp"

#include <openssl/x509.h>

#include <algorithm>
#include <stdexcept>

namespace nvr {

namespace http = platform::http;
namespace tls = platform::tls;

namespace {

// This refusal text is thrown by requireConfidentialTransport for plain HTTP to a host that is not
// loopback.
constexpr std::string_view kPlainHttpRefusal =
    "Credentials are never sent over plain HTTP to another computer. Connect to this server with HTTPS.";

// Blanks and line breaks trimmed, "localhost" in any case as 127.0.0.1, an IPv6 literal in brackets.
std::string normalizedHost(std::string_view address) {
    std::string host = platform::trimmedWhitespaceAndNewlines(address);
    if (platform::toLower(host) == "localhost") {
        return "127.0.0.1";
    }
    // Any host holding a colon and not already bracketed is treated as an IPv6 literal, so
    // "fe80::1" becomes "[fe80::1]".
    if (host.find(':') != std::string::npos && !host.starts_with('[')) {
        return "[" + host + "]";
    }
    return host;
}

// Undoes the IPv6 bracketing for TLS host names and log text, so "[::1]" gives "::1". A lone "["
// or "]" is left as it is.
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// Exactly one DER-encoded X.509 certificate, nothing before or after it.
bool isOneDerCertificate(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return false;
    }
    const unsigned char* cursor = bytes.data();
    // d2i_X509 moves cursor past the bytes it parsed, and the comparison after X509_free tells a
    // single certificate apart from one followed by trailing bytes.
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size()));
    if (!certificate) {
        return false;
    }
    X509_free(certificate);
    return cursor == bytes.data() + bytes.size();
}

// With no pin, the server is checked as an unpinned host against its unbracketed name. A readable
// pin trusts exactly that certificate, and an unreadable pin falls back to the system roots.
tls::TrustPolicy trustPolicyFor(const std::string& host, const std::optional<std::vector<std::uint8_t>>& pin) {
    if (!pin) {
        return tls::TrustPolicy::forUnpinnedHost(withoutBrackets(host));
    }
    if (isOneDerCertificate(*pin)) {
        return tls::TrustPolicy::pinned(*pin);
    }
    // A pin we cannot read protects nothing; the server must then prove itself the ordinary way.
    return tls::TrustPolicy::systemRoots();
}

std::string rootURLFor(bool useHTTPS, const std::string& host, std::int32_t port) {
    return std::string(useHTTPS ? "https" : "http") + "://" + host + ":" + std::to_string(port);
}

// The base URL text, or invalidURL carrying it when it is not a usable http(s) URL. An address holding "/",
// "?", "#" or "@" would still parse, as another host, port or path than the ones given: refused as well.
std::string checkedBaseURL(std::string text, std::string_view host, std::int32_t port) {
    try {
        auto url = http::Url::parse(text);
        // The host's characters are checked on their own, because such a host can still parse into
        // a different host, port or target. The parsed port must equal the given one, and the
        // target must be exactly "/vtnvr".
        if (host.find_first_of("/?#@\\") != std::string_view::npos || url.port != port || url.target != "/vtnvr") {
            throw NVRError::invalidURL(text);
        }
    } catch (const http::HttpError&) {
        throw NVRError::invalidURL(text);
    }
    return text;
}

// The decoded path of a URL text, for trace messages.
std::string urlPath(std::string_view url) {
    auto parsed = platform::parseUrl(url, platform::UrlForm::uriReference);
    return parsed ? std::string(parsed->path()) : std::string();
}

platform::EventLoopGroup& groupOf(const OldHttpService::Settings& settings) {
    return settings.eventLoopGroup ? *settings.eventLoopGroup : platform::EventLoopGroup::shared();
}

// With an access token, the username and password are dropped, so only the token is sent and the
// password check in the constructor ignores them.
std::optional<std::string> unlessToken(const OldHttpService::Settings& settings, std::optional<std::string> value) {
    return settings.accessToken ? std::nullopt : std::move(value);
}

} // namespace

// The constructor is private, so every service lives in a shared_ptr; startTask's shared_from_this
// depends on that.
std::shared_ptr<OldHttpService> OldHttpService::make(Settings settings) {
    return std::shared_ptr<OldHttpService>(new OldHttpService(std::move(settings)));
}

// Members are built in declaration order. host_ must precede rootURL_ and baseURL_, and tlsConfig_
// and configureClient_ must precede httpClient_, because clientConfiguration reads both. A bad
// base URL or a refused transport throws, so no service is ever built with them.
OldHttpService::OldHttpService(Settings settings)
    : SerializedObject(groupOf(settings).executor()),
      clock_(settings.clock ? settings.clock : std::make_shared<SystemTestClock>()), nvrId_(settings.nvrId),
      name_(std::move(settings.name)), isDaemonProcess_(settings.isDaemonProcess), accessToken_(settings.accessToken),
      username_(unlessToken(settings, settings.username)), password_(unlessToken(settings, settings.password)),
      port_(settings.port), useHTTPS_(settings.useHTTPS), host_(normalizedHost(settings.address)),
      rootURL_(rootURLFor(useHTTPS_, host_, port_)), baseURL_(checkedBaseURL(rootURL_ + "/vtnvr", host_, port_)),
      pinnedCertificate_(std::move(settings.pinnedCertificate)), eventLoopGroup_(&groupOf(settings)),
      tlsConfig_(trustPolicyFor(host_, pinnedCertificate_)), configureClient_(std::move(settings.configureClient)),
      liveVideoExecutorFactory_(std::move(settings.liveVideoExecutorFactory)),
      videoSessionTimeouts_(settings.videoSessionTimeouts), driverImageTimeout_(settings.driverImageTimeout),
      httpClient_(std::make_shared<http::Client>(clientConfiguration(connectTimeout, readTimeout), *eventLoopGroup_)),
      jsonClient_(httpClient_, accessToken_, username_, password_),
      typesClient_(std::make_shared<CameraTypesClient>(eventLoopGroup_->executor(), httpClient_, accessToken_,
                                                       username_, password_)),
      reachabilityFeed_(4),
      reachability_(accessToken_ ? ReachabilityState::online(NVRUserRole::admin) : ReachabilityState::unknown()) {
    // Authorization is sent with a token, or with a non-empty username and a password. Only then
    // is plain HTTP to a host that is not loopback refused.
    const bool sendsAuthorization = accessToken_ || (username_ && !username_->empty() && password_);
    if (sendsAuthorization) {
        requireConfidentialTransport();
    }
    // The starting state is published at once: online as admin with a token, unknown otherwise.
    reachabilityFeed_.publish(reachability_);
}

// The main client and every pooled streaming client are stopped immediately, without awaiting
// their shutdown.
OldHttpService::~OldHttpService() {
    httpClient_->shutdownNow();
    for (auto& [timeout, client] : streamingHTTPClientPool_) {
        client->shutdownNow();
    }
}

// The caller's configureClient_ runs last, so it can override any value set here, the TLS settings
// included.
http::ClientConfiguration OldHttpService::clientConfiguration(std::optional<std::chrono::milliseconds> connect,
                                                              std::optional<std::chrono::milliseconds> read) const {
    http::ClientConfiguration configuration;
    configuration.connectTimeout = connect;
    configuration.readTimeout = read;
    configuration.writeTimeout = std::nullopt;
    configuration.tls = tlsConfig_;
    configuration.decompression = false;
    if (configureClient_) {
        configureClient_(configuration);
    }
    return configuration;
}

platform::AsyncStream<ReachabilityState> OldHttpService::reachabilityUpdates() {
    return reachabilityFeed_.subscribe();
}

// ---- URLs ----

std::string OldHttpService::makeURL(std::string_view route, const std::vector<std::string>& segments,
                                    const QueryItems& query) const {
    return urlBelow(baseURL_ + "/", route, segments, query);
}

std::string OldHttpService::makeRootURL(std::string_view route, const std::vector<std::string>& segments,
                                        const QueryItems& query) const {
    return urlBelow(rootURL_ + "/", route, segments, query);
}

// For example, route "cameras/{}/image" with segments {"12"}: "cameras/" is appended, then "12",
// and position moves past "{}". The next find gives npos, and substr(position, npos - position)
// appends the rest, "/image".
std::string OldHttpService::urlBelow(const std::string& prefix, std::string_view route,
                                     const std::vector<std::string>& segments, const QueryItems& query) const {
    std::string url = prefix;
    std::size_t used = 0;
    std::size_t position = 0;
    for (;;) {
        const auto placeholder = route.find("{}", position);
        url += platform::percentEncodedRoute(route.substr(position, placeholder - position));
        if (placeholder == std::string_view::npos) {
            break;
        }
        if (used == segments.size()) {
            throw std::invalid_argument("route \"" + std::string(route) + "\" has more {} than segments");
        }
        const auto& segment = segments[used++];
        // Each segment is checked before it is encoded. A rejected one raises invalidURL, carrying
        // the URL built so far plus that segment.
        if (!platform::isPlainPathSegment(segment)) {
            throw NVRError::invalidURL(url + segment);
        }
        url += platform::percentEncodedPathSegment(segment);
        position = placeholder + 2;
    }
    // The placeholders and the segments must match one to one. A surplus on either side is thrown
    // as std::invalid_argument, not as an NVRError.
    if (used != segments.size()) {
        throw std::invalid_argument("route \"" + std::string(route) + "\" has fewer {} than segments");
    }
    if (!query.empty()) {
        url += '?';
        url += platform::encodedQuery(query);
    }
    return url;
}

// Only ids whose NVR part is this server's are accepted, and the route uses the remote part of the
// id alone.
std::string OldHttpService::routeId(std::int64_t globalId) const {
    if (GlobalID::nvrId(globalId) != nvrId_) {
        throw NVRError::operationNotAllowed("The record id " + std::to_string(globalId) + " (" +
                                            GlobalID::str(globalId) + ") belongs to another server than " +
                                            "this one (NVR " + std::to_string(nvrId_) + ").");
    }
    return std::to_string(GlobalID::remoteId(globalId));
}

void OldHttpService::requireConfidentialTransport() const {
    if (!useHTTPS_ && !tls::isLoopbackHost(host_)) {
        throw NVRError::operationNotAllowed(std::string(kPlainHttpRefusal));
    }
}

// A failed status raises operationNotAllowed with the server's message. A success with no id, or
// with one that does not parse as a 64-bit integer, is reported as a server error with status 500.
std::int64_t OldHttpService::createdId(const OperationStatusDTO& status) {
    if (!status.success) {
        throw NVRError::operationNotAllowed(status.message);
    }
    if (status.id) {
        if (auto id = platform::parseInt64(*status.id)) {
            return *id;
        }
    }
    throw NVRError::serverError(500);
}

// ---- JSON bodies ----

http::Request OldHttpService::jsonBodyRequest(const std::string& url, http::Method method,
                                              const boost::json::value& body, const ExtraHeaders& extraHeaders) const {
    // Extra headers are added after Content-Type. The body is set only once encoding and the UTF-8
    // check have both passed.
    auto request = jsonClient_.makeRequest(url, method);
    request.headers.add("Content-Type", "application/json");
    for (const auto& [name, value] : extraHeaders) {
        request.headers.add(name, value);
    }
    std::string text;
    try {
        text = platform::serializeJson(body);
        // Strings are written byte for byte, so the whole text is UTF-8 exactly when every string in it is.
        if (!platform::isValidUtf8(text)) {
            throw std::invalid_argument("a text in the body is not valid UTF-8");
        }
    } catch (...) {
        // Every encode failure is logged with the URL's path only, never the query, and rethrown
        // as a decodingError.
        auto error = std::current_exception();
        log_.t("JSON encode failed: " + urlPath(url) + " | Error: " + debugDescribeError(error));
        throw NVRError::decodingError(error);
    }
    request.body.emplace(text.begin(), text.end());
    return request;
}

asio::awaitable<OperationStatusDTO> OldHttpService::sendJSON(std::string url) {
    // With a URL alone, sendJSON means a DELETE with an empty body.
    return sendJSON<OperationStatusDTO>(std::move(url), http::Method::delete_, EmptyBody{});
}

// ---- Reachability ----

void OldHttpService::refuseWhileOffline() const {
    if (!tracksReachability()) {
        return;
    }
    std::lock_guard lock(reachabilityMutex_);
    if (reachability_.kind() == ReachabilityState::Kind::offline) {
        throw NVRError::notConnected();
    }
}

void OldHttpService::refuseAfterShutdown() const {
    {
        // The lock covers only the read of shutDown_ and is released before throwing.
        std::lock_guard lock(reachabilityMutex_);
        if (!shutDown_) {
            return;
        }
    }
    if (tracksReachability()) {
        throw NVRError::notConnected();
    }
    // A service that does not track reachability reports shutdown the way its HTTP client would
    // report its own.
    throw HTTPJSONClient::mapError(std::make_exception_ptr(http::HttpError(http::HttpError::Kind::clientShutDown)));
}

void OldHttpService::recordSuccess() {
    if (!tracksReachability()) {
        return;
    }
    std::lock_guard lock(reachabilityMutex_);
    // A reply that was already on its way says nothing once the service is shut down: it stays offline.
    if (shutDown_) {
        return;
    }
    // A success clears the strike count and goes online with the role from the last system fetch.
    consecutiveFailures_ = 0;
    setReachability(ReachabilityState::online(lastKnownRole_));
}

NVRError OldHttpService::recordFailure(std::exception_ptr failure, asio::cancellation_type callerCancellation) {
    auto error = HTTPJSONClient::asNVRError(failure);
    // The mapped error is returned for the caller to throw, so every failure is logged once here
    // against the masked base URL.
    log_.t(maskedForLogging(baseURL_) + " " + error.debugDescription());
    // A request that its own caller gave up on says nothing about the server. Only the cancellation's own failure
    // is left out: the HTTP client's time-outs and shutdown have failures of their own, and a real failure that
    // arrived as the caller cancelled still counts.
    const bool endedByCaller =
        callerCancellation != asio::cancellation_type::none && HTTPJSONClient::isCancellation(error);
    if (tracksReachability() && !endedByCaller) {
        std::lock_guard lock(reachabilityMutex_);
        // Requests that the service's own shutdown ended (or refused) say nothing about the server.
        if (!shutDown_) {
            classifyFailure(error);
        }
    }
    return error;
}

// Network, server, certificate and time-out failures add a strike toward offline. Access denied
// resets the count and goes unauthorized at once. Any other kind leaves the state as it is.
void OldHttpService::classifyFailure(const NVRError& error) {
    switch (error.kind()) {
    case NVRError::Kind::connectionFailed:
    case NVRError::Kind::networkError:
        accumulateStrike(OfflineReason::network());
        break;
    case NVRError::Kind::serverError:
        accumulateStrike(OfflineReason::serverError(error.status().value_or(0)));
        break;
    case NVRError::Kind::certificateMismatch:
        accumulateStrike(OfflineReason::certificateMismatch());
        break;
    case NVRError::Kind::timeout:
        accumulateStrike(OfflineReason::timeout());
        break;
    case NVRError::Kind::accessDenied:
        consecutiveFailures_ = 0;
        setReachability(ReachabilityState::unauthorized());
        break;
    default:
        break;
    }
}

void OldHttpService::accumulateStrike(OfflineReason reason) {
    ++consecutiveFailures_;
    // Failures below offlineStrikeThreshold only count. Each failure from the threshold on sets
    // offline with its own reason, and an unchanged state publishes nothing.
    if (consecutiveFailures_ < offlineStrikeThreshold) {
        return;
    }
    log_.w("[" + maskedForLogging(withoutBrackets(host_)) + "] going offline after " +
               std::to_string(consecutiveFailures_) + " failures: " + reason.debugDescription(),
           __FILE__, "accumulateStrike(offlineReason:)", __LINE__);
    setReachability(ReachabilityState::offline(reason));
}

void OldHttpService::setReachability(ReachabilityState state) {
    // Every caller shown holds reachabilityMutex_. Subscribers therefore see each change once, in
    // order, and an unchanged state is never published again.
    if (reachability_ == state) {
        return;
    }
    reachability_ = state;
    reachabilityFeed_.publish(state);
}

asio::awaitable<bool> OldHttpService::isConnected() {
    return onService([this]() -> asio::awaitable<bool> {
        std::lock_guard lock(reachabilityMutex_);
        co_return reachability_.isOnline();
    });
}

asio::awaitable<ReachabilityState> OldHttpService::reachability() {
    return onService([this]() -> asio::awaitable<ReachabilityState> {
        std::lock_guard lock(reachabilityMutex_);
        co_return reachability_;
    });
}

// Neither TLS value is guarded by the mutex; both are read only on the service executor.
asio::awaitable<std::optional<std::string>> OldHttpService::capturedTLSFingerprint() {
    return onService([this]() -> asio::awaitable<std::optional<std::string>> { co_return capturedTLSFingerprint_; });
}

asio::awaitable<std::optional<std::int64_t>> OldHttpService::capturedTLSExpiration() {
    return onService([this]() -> asio::awaitable<std::optional<std::int64_t>> { co_return capturedTLSExpiration_; });
}

// ---- System information, connect, ping, offline, shutdown ----

asio::awaitable<NVRSystem> OldHttpService::fetchSystemInfo() {
    auto url = makeURL("system/system");
    auto dto =
        co_await jsonClient_.fetch<SystemDTO>(jsonClient_.makeRequest(url, http::Method::get), systemDTOFromJson);
    auto system = dto.toDomain();
    {
        // The role, the events flag and the fetched mark are shared with paths outside the service
        // executor, so they are written under the lock.
        std::lock_guard lock(reachabilityMutex_);
        lastKnownRole_ = system.role;
        eventsAPISupported_ = system.eventsAPI > 0;
        hasFetchedSystemInfo_ = true;
    }
    co_return system;
}

asio::awaitable<NVRSystem> OldHttpService::refreshSystemInfo() {
    // fetchSystemInfo itself does no reachability bookkeeping; refreshSystemInfo adds it through
    // withBookkeeping.
    return withBookkeeping([this] { return fetchSystemInfo(); });
}

asio::awaitable<void> OldHttpService::connect() {
    return onService([this]() -> asio::awaitable<void> {
        // A token-based service outside the daemon only fetches system information once. Failures
        // are ignored, and its reachability is never changed here.
        if (accessToken_ && !isDaemonProcess_) {
            if (!hasFetchedSystemInfo()) {
                try {
                    co_await fetchSystemInfo();
                } catch (...) {
                }
            }
            co_return;
        }
        {
            std::lock_guard lock(reachabilityMutex_);
            // An online service makes no request. An unknown state becomes probing before the
            // first fetch, while an offline or unauthorized one stays as it is until the guarded
            // fetch decides.
            if (reachability_.isOnline()) {
                co_return;
            }
            if (reachability_.kind() == ReachabilityState::Kind::unknown) {
                setReachability(ReachabilityState::probing());
            }
        }
        auto fetch = [this] { return fetchSystemInfo(); };
        co_await runGuardSteps<NVRSystem>(fetch, false);
    });
}

asio::awaitable<bool> OldHttpService::ping() {
    return onService([this]() -> asio::awaitable<bool> {
        auto fetch = [this] { return fetchSystemInfo(); };
        try {
            // Any failure of the guarded fetch becomes false instead of an error.
            co_await runGuardSteps<NVRSystem>(fetch, false);
        } catch (...) {
            co_return false;
        }
        co_return true;
    });
}

asio::awaitable<void> OldHttpService::markOffline() {
    return onService([this]() -> asio::awaitable<void> {
        markOfflineNow();
        co_return;
    });
}

void OldHttpService::markOfflineNow() {
    // Token-based services outside the daemon are never marked offline. Finishing the feed here
    // ends reachability updates for the rest of the service's life.
    if (accessToken_ && !isDaemonProcess_) {
        return;
    }
    std::lock_guard lock(reachabilityMutex_);
    setReachability(ReachabilityState::offline(OfflineReason::network()));
    reachabilityFeed_.finish();
}

asio::awaitable<void> OldHttpService::shutdown() {
    return onService([this]() -> asio::awaitable<void> {
        {
            std::lock_guard lock(reachabilityMutex_);
            // Set first, so that recordSuccess and recordFailure ignore replies to requests that
            // this shutdown ends or refuses.
            shutDown_ = true;
        }
        markOfflineNow();
        // Errors are ignored so that every client still gets its shutdown.
        try {
            co_await httpClient_->shutdown();
        } catch (...) {
        }
        // Taken out first: another operation may ask for a streaming client while this one waits.
        auto pool = std::exchange(streamingHTTPClientPool_, {});
        for (auto& [timeout, client] : pool) {
            try {
                co_await client->shutdown();
            } catch (...) {
            }
        }
    });
}

namespace {
// The service pointer lives in the coroutine frame, so the service outlives the task it runs.
asio::awaitable<void> holding(std::shared_ptr<OldHttpService> /*service*/, asio::awaitable<void> task) {
    co_await std::move(task);
}
} // namespace

platform::TaskHandle OldHttpService::startTask(asio::awaitable<void> task,
                                               std::function<void(std::exception_ptr)> onDone) {
    return platform::spawn(strand(), holding(shared_from_this(), std::move(task)), std::move(onDone));
}

std::shared_ptr<http::Client> OldHttpService::streamingClient(std::chrono::nanoseconds timeout) {
    // The time-out is truncated to milliseconds and clamped, and that count is the pool key. For
    // example, 5000.4 ms and 5 s both give 5000 and share one client, which has no read time-out.
    const auto milliseconds = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(timeout),
                                         minimumStreamingConnectTimeout, maximumStreamingConnectTimeout);
    auto& client = streamingHTTPClientPool_[milliseconds.count()];
    if (!client) {
        client = std::make_shared<http::Client>(clientConfiguration(milliseconds, std::nullopt), *eventLoopGroup_);
    }
    return client;
}

} // namespace nvr
