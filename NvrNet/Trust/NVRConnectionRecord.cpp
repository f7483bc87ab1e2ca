/*
 * Converts a connection record to and from the text kept in a credential comment. Writing
 * validates the record in toJson, builds a JSON object and serializes it, and encoded() replaces
 * any failure with a fixed minimal record. Reading in decode() picks the JSON path or the
 * "|"-separated path by the first character and turns every failure into no record. Both reading
 * paths refuse the non-finite times and non-UTF-8 texts that toJson refuses, so a decoded record
 * does not hit those refusals when it is encoded again.
 */
#include "NvrNet/Trust/NVRConnectionRecord.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Base64.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

namespace nvr {

namespace {

using Kind = NVRConnectionRecordEncodingError::Kind;

// Throws textNotUTF8 with the field name as its detail, which userMessage puts into its sentence.
void requireUtf8(std::string_view text, std::string_view field) {
    if (!platform::isValidUtf8(text)) {
        throw NVRConnectionRecordEncodingError(Kind::textNotUTF8, std::string(field));
    }
}

// The pieces are views into `text` and live only as long as it does. With keepEmpty, "a;;b" gives
// "a", "", "b"; without it, it gives "a", "b", and "" gives nothing.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// The "|" form holds, in order: the version "1", registeredAt, the addresses joined by ";",
// appName, appVersion and computerName. It carries no certificate and no HTTP port.
std::optional<NVRConnectionRecord> decodeLegacy(std::string_view text) {
    // Count before splitting: a long run of separators must not become a long list of pieces.
    constexpr std::size_t legacyPieces = 6;
    // Exactly five separators are required, so a sixth "|" anywhere, even inside a name, refuses
    // the whole text.
    if (std::count(text.begin(), text.end(), '|') != legacyPieces - 1) {
        return std::nullopt;
    }
    auto pieces = split(text, '|', true);
    if (pieces[0] != "1") {
        return std::nullopt;
    }
    auto registeredAt = platform::parseDecimalDouble(pieces[1]);
    if (!registeredAt || !std::isfinite(*registeredAt)) {
        return std::nullopt;
    }
    std::vector<std::string> addresses;
    for (auto address : split(pieces[2], ';', false)) {
        addresses.emplace_back(address);
    }
    std::int64_t httpsPort = 0;
    if (!addresses.empty()) {
        auto parts = split(addresses.front(), ':', false);
        if (!parts.empty()) {
            httpsPort = platform::parseInt64(parts.back()).value_or(0);
        }
    }
    return NVRConnectionRecord{
        .version = 1,
        .registeredAt = *registeredAt,
        .addresses = std::move(addresses),
        .appName = std::string(pieces[3]),
        .appVersion = std::string(pieces[4]),
        .computerName = std::string(pieces[5]),
        .tlsCertificate = std::nullopt,
        .httpsPort = httpsPort,
        .httpPort = std::nullopt,
        .ownerDeviceName = std::nullopt,
        .isDaemon = std::nullopt,
    };
}

} // namespace

// Every field is checked before anything is built, so a refused record throws before any JSON
// exists; the registeredAt error carries the formatted value as its detail.
boost::json::value toJson(const NVRConnectionRecord& record) {
    if (!std::isfinite(record.registeredAt)) {
        throw NVRConnectionRecordEncodingError(Kind::registeredAtNotFinite,
                                               platform::formatDouble(record.registeredAt));
    }
    for (const auto& address : record.addresses) {
        requireUtf8(address, "addresses");
    }
    requireUtf8(record.appName, "appName");
    requireUtf8(record.appVersion, "appVersion");
    requireUtf8(record.computerName, "computerName");
    if (record.ownerDeviceName) {
        requireUtf8(*record.ownerDeviceName, "ownerDeviceName");
    }

    boost::json::array addresses;
    for (const auto& address : record.addresses) {
        addresses.emplace_back(address);
    }
    std::optional<std::string> certificate;
    if (record.tlsCertificate) {
        certificate = platform::base64Encode(*record.tlsCertificate);
    }
    platform::JsonObjectBuilder builder;
    builder.add("version", record.version)
        .add("registeredAt", record.registeredAt)
        .add("addresses", std::move(addresses))
        .add("appName", record.appName)
        .add("appVersion", record.appVersion)
        .add("computerName", record.computerName)
        .addOptional("tlsCertificate", certificate)
        .add("httpsPort", record.httpsPort)
        .addOptional("httpPort", record.httpPort)
        .addOptional("ownerDeviceName", record.ownerDeviceName)
        .addOptional("isDaemon", record.isDaemon);
    return std::move(builder).buildValue();
}

NVRConnectionRecord nvrConnectionRecordFromJson(const boost::json::value& json) {
    platform::JsonObjectReader object(json);
    std::optional<std::vector<std::uint8_t>> certificate;
    // A missing or null tlsCertificate leaves the record without one, but text that is not Base64
    // fails the whole decode instead of dropping the certificate.
    if (auto text = object.optional<std::string>("tlsCertificate")) {
        certificate = platform::base64Decode(*text);
        if (!certificate) {
            object.at("tlsCertificate").throwDataCorrupted("Base64 text", *text, "Invalid Base64 certificate");
        }
    }
    const double registeredAt = object.required<double>("registeredAt");
    if (!std::isfinite(registeredAt)) {
        // 1e400 reads as infinity, which encoded() cannot write back.
        object.at("registeredAt")
            .throwDataCorrupted("finite number", platform::formatDouble(registeredAt),
                                "Time beyond the range of a double");
    }
    // The initializers run in the order written, after the certificate and registeredAt checks, so
    // when several members are missing the error names the first in this order.
    return NVRConnectionRecord{
        .version = object.required<std::int64_t>("version"),
        .registeredAt = registeredAt,
        .addresses = object.required<std::vector<std::string>>("addresses"),
        .appName = object.required<std::string>("appName"),
        .appVersion = object.required<std::string>("appVersion"),
        .computerName = object.required<std::string>("computerName"),
        .tlsCertificate = std::move(certificate),
        .httpsPort = object.required<std::int64_t>("httpsPort"),
        .httpPort = object.optional<std::int64_t>("httpPort"),
        .ownerDeviceName = object.optional<std::string>("ownerDeviceName"),
        .isDaemon = object.optional<bool>("isDaemon"),
    };
}

// This catches anything that toJson and serializeJson throw, allocation failures included, so a
// record without a JSON form still yields parseable text.
std::string NVRConnectionRecord::encoded() const {
    try {
        return platform::serializeJson(toJson(*this), platform::JsonWriteOptions{.escapeSlash = true});
    } catch (...) {
        return std::string(fallbackText);
    }
}

std::optional<NVRConnectionRecord> NVRConnectionRecord::decode(std::string_view comment) noexcept {
    if (comment.empty()) {
        return std::nullopt;
    }
    // Any failure, an exhausted memory included, means "no record" to the caller.
    try {
        // The first field of the "|" form must be "1", so a text starting with "{" can only be
        // JSON and is never tried as the "|" form.
        if (comment.front() != '{') {
            // The JSON reader refuses text that is not UTF-8 on its own.
            if (!platform::isValidUtf8(comment)) {
                return std::nullopt;
            }
            return decodeLegacy(comment);
        }
        return nvrConnectionRecordFromJson(platform::parseJson(comment));
    } catch (...) {
        // Parse errors, decode errors and allocation failures all end here, which keeps the
        // noexcept promise.
        return std::nullopt;
    }
}

std::string NVRConnectionRecordEncodingError::userMessage() const {
    switch (kind_) {
    case Kind::registeredAtNotFinite:
        return "The connection record cannot be saved: its registration time is not a number.";
    case Kind::textNotUTF8:
        return "The connection record cannot be saved: its " + detail_ + " is not valid text.";
    }
    // Reached only for a kind value outside the enumerators, since each case returns.
    return "The connection record cannot be saved.";
}

std::string NVRConnectionRecordEncodingError::debugDescription() const {
    switch (kind_) {
    case Kind::registeredAtNotFinite:
        return "registeredAtNotFinite(registeredAt: " + detail_ + ")";
    case Kind::textNotUTF8:
        return "textNotUTF8(field: " + detail_ + ")";
    }
    return "unknown";
}

} // namespace nvr
