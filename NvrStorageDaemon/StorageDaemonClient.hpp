#pragma once

// The Storage Server daemon's own HTTPS client. An instance is bound to one daemon (host, port, Basic
// credentials and an optional certificate pin) and sends JSON requests to any of its routes; four static
// operations work without an instance, each over a client of its own that lives for one request.
//
// Every failure is a DaemonClientError, except the encoder's own error for a body that cannot be written
// (nothing is sent then) and the settings reader's DaemonDecodeError. Trust: with a pin, the server's leaf
// must equal it; without one, a certificate is accepted unverified only from a loopback host, any other
// host must verify against the system roots.
//
// An instance's coroutines refer to the instance: keep it alive until they end. Several may run at once.

#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrNet/Trust/CertPinningDelegate.hpp"
#include "NvrStorageDaemon/DaemonClientError.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvr {

// Name and value of one query item, in the order they are sent.
using DaemonQueryItems = std::vector<std::pair<std::string, std::string>>;

class StorageDaemonClient {
public:
    // Longest silence while a response arrives, and the whole request's deadline.
    static constexpr std::chrono::milliseconds instanceReadTimeout{std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds instanceRequestDeadline{std::chrono::seconds(300)};
    static constexpr std::chrono::milliseconds staticReadTimeout{std::chrono::seconds(10)};
    static constexpr std::chrono::milliseconds staticRequestDeadline{std::chrono::seconds(15)};
    static constexpr std::chrono::milliseconds statusTimeout{std::chrono::seconds(60)};
    static constexpr std::chrono::milliseconds captureTimeout{std::chrono::seconds(10)};
    // A successful reply larger than this fails with `transport` instead of filling memory.
    static constexpr std::size_t maxBodyBytes = 16u * 1024 * 1024;
    // How much of an error reply is read for its message.
    static constexpr std::size_t maxErrorBodyBytes = 64u * 1024;

    StorageDaemonClient(std::string host, int port, std::string username, std::string password,
                        std::optional<CertificateDer> pinnedCertificate);
    // Closes every connection; requests still running fail with `transport`.
    ~StorageDaemonClient();

    StorageDaemonClient(const StorageDaemonClient&) = delete;
    StorageDaemonClient& operator=(const StorageDaemonClient&) = delete;

    // "https://host:port"; absent when the host and port make no URL (every request then fails with
    // malformedURL).
    const std::optional<std::string>& daemonBase() const { return daemonBase_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // "Basic " + Base64 of the UTF-8 text username + ":" + password.
    const std::string& authHeaderValue() const { return authHeaderValue_; }
    // The value of the "Authorization" header: the Basic one, as the client knows no bearer token.
    const std::string& bearerHeaderValue() const { return authHeaderValue_; }
    const std::shared_ptr<CertPinningDelegate>& certDelegate() const { return pinningDelegate_; }

    // Sends and returns the whole body of a 2xx reply. `path` is a route below the daemon's root such as
    // "/v1/status", appended as a path ("?" and "#" in it are encoded); the query items follow in order,
    // always encoded. With `bodyData`, "Content-Type: application/json" is sent with it.
    asio::awaitable<std::vector<std::uint8_t>> executeRaw(platform::http::Method method, std::string path,
                                                          DaemonQueryItems queryItems,
                                                          std::optional<std::vector<std::uint8_t>> bodyData);

    // As executeRaw, the body read as T (through platform::JsonValueReader::as<T>, or `decoder`).
    template <class T>
    asio::awaitable<T> send(platform::http::Method method, std::string path, DaemonQueryItems queryItems) {
        auto body = co_await executeRaw(method, std::move(path), std::move(queryItems), std::nullopt);
        co_return decode<T>(body);
    }
    template <class T, class Body>
    asio::awaitable<T> send(platform::http::Method method, std::string path, DaemonQueryItems queryItems,
                            const Body& body) {
        // Encoded before anything is sent; the encoder's error reaches the caller unchanged.
        auto bodyData = encodeBody(body);
        auto reply = co_await executeRaw(method, std::move(path), std::move(queryItems), std::move(bodyData));
        co_return decode<T>(reply);
    }
    asio::awaitable<void> sendVoid(platform::http::Method method, std::string path, DaemonQueryItems queryItems);
    template <class Body>
    asio::awaitable<void> sendVoid(platform::http::Method method, std::string path, DaemonQueryItems queryItems,
                                   const Body& body) {
        auto bodyData = encodeBody(body);
        co_await executeRaw(method, std::move(path), std::move(queryItems), std::move(bodyData));
    }

    // The body as T; malformedResponse carrying the reader's description when it is not.
    template <class T> static T decode(std::span<const std::uint8_t> body) {
        return decode<T>(body, [](const boost::json::value& json) { return platform::JsonValueReader(json).as<T>(); });
    }
    template <class T, class Decoder> static T decode(std::span<const std::uint8_t> body, Decoder decoder) {
        std::optional<T> value;
        decodeWith(body, [&](const boost::json::value& json) { value.emplace(decoder(json)); });
        return std::move(*value);
    }

    // Changes the daemon's network settings (PUT /vtnvr/system/system); absent settings are left out of the body.
    static asio::awaitable<void> setPorts(std::string host, int port, std::string username, std::string password,
                                          std::optional<CertificateDer> pinnedCertificate,
                                          std::optional<std::int64_t> httpPort, std::optional<std::int64_t> httpsPort,
                                          std::optional<BindScope> bindScope);
    // Reads them (GET /vtnvr/system/system).
    static asio::awaitable<DaemonSystemInfo> getSystem(std::string host, int port, std::string username,
                                                       std::string password,
                                                       std::optional<CertificateDer> pinnedCertificate);

    struct SystemWithCertificate {
        DaemonSystemInfo info;
        std::optional<CertificateDer> capturedCertificate;
    };
    // Reads the settings of a daemon whose certificate is not known yet. The credentials go only to the
    // certificate first seen without them: the leaf is captured over a connection that sends nothing, then
    // the request is pinned to exactly that leaf (a server that changes its certificate in between fails
    // with `transport`).
    static asio::awaitable<SystemWithCertificate> getSystemCapturingCert(std::string host, int port,
                                                                         std::string username, std::string password);

    // The status document (GET /v1/status), without credentials. The status code is not looked at.
    static asio::awaitable<DaemonStatus> checkStatus(std::string host, int port,
                                                     std::optional<CertificateDer> pinnedCertificate);

    // The one status rule: a 2xx reply passes with its body; 401 is unauthorized; otherwise `server` with the
    // non-empty "message" of a JSON object of texts, else the body as UTF-8 text, else "HTTP " + status.
    static std::vector<std::uint8_t> validateResponse(int status, std::vector<std::uint8_t> body);

    // "https://host:port" (IPv6 in brackets), or nothing for a host or port that makes no URL.
    static std::optional<std::string> makeBase(std::string_view host, int port);
    // base + path + query as executeRaw sends it; nothing when no URL results.
    static std::optional<std::string> makeURL(const std::optional<std::string>& base, std::string_view path,
                                              const DaemonQueryItems& queryItems);

private:
    template <class Body> static std::vector<std::uint8_t> encodeBody(const Body& body) {
        std::string text;
        if constexpr (std::is_same_v<Body, boost::json::value> || std::is_same_v<Body, boost::json::object>) {
            text = platform::serializeJson(body);
        } else {
            text = platform::serializeJson(toJson(body));
        }
        return {text.begin(), text.end()};
    }
    static void decodeWith(std::span<const std::uint8_t> body,
                           const std::function<void(const boost::json::value&)>& decode);

    Logger log_;
    std::optional<std::string> daemonBase_;
    std::string host_;
    std::string username_;
    std::string password_;
    std::string authHeaderValue_;
    std::shared_ptr<CertPinningDelegate> pinningDelegate_;
    std::shared_ptr<platform::http::Client> session_;
};

// "Basic " + the padded standard Base64 of the UTF-8 text username + ":" + password.
std::string basicAuthorization(std::string_view username, std::string_view password);

} // namespace nvr
