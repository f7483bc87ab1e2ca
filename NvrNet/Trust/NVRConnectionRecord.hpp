#pragma once

// How to reach one NVR or Storage Server and who registered it, kept as text in the comment of the server's
// credential item so that it travels with the user name and password.

#include "NvrAPI/ErrorBase.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

struct NVRConnectionRecord {
    std::int64_t version;               // 2 in the JSON form, 1 when read from the "|" form
    double registeredAt;                // the record carries the number; writers pick the epoch
    std::vector<std::string> addresses; // "host:port" texts
    std::string appName;
    std::string appVersion;
    std::string computerName;
    std::optional<std::vector<std::uint8_t>> tlsCertificate; // DER, to pin
    std::int64_t httpsPort;
    std::optional<std::int64_t> httpPort;
    std::optional<std::string> ownerDeviceName;
    std::optional<bool> isDaemon;

    // The smallest valid JSON record (version 2, nothing else): 106 characters.
    static constexpr std::string_view fallbackText =
        R"({"version":2,"registeredAt":0,"addresses":[],"appName":"","appVersion":"","computerName":"","httpsPort":0})";

    // True only when isDaemon is present and true.
    bool isDaemonRecord() const { return isDaemon.value_or(false); }

    // The compact JSON text ("/" written as "\/", absent optional members left out, the certificate as
    // padded Base64). Never throws: a record that has no faithful JSON form (a registeredAt that is not
    // finite, a text that is not UTF-8) gives fallbackText. decode() refuses the same values, so that a
    // stored comment never holds a record that would turn into the stand-in when it is saved again.
    std::string encoded() const;

    // The record in a keychain comment: JSON when the text begins with "{", else the older form of six
    // "|"-separated fields. Nothing when the text is neither, or when it holds a value that encoded() could
    // not write back (a time beyond the range of a double, a text that is not UTF-8).
    static std::optional<NVRConnectionRecord> decode(std::string_view comment) noexcept;
};

// The JSON object of `encoded` (members in field order); throws NVRConnectionRecordEncodingError for a record
// without a faithful JSON form.
boost::json::value toJson(const NVRConnectionRecord& record);
// Strict: the seven required members with their JSON types, optional members missing, null or typed;
// other members ignored. Throws platform::JsonDecodeError.
NVRConnectionRecord nvrConnectionRecordFromJson(const boost::json::value& json);

class NVRConnectionRecordEncodingError : public DisplayableError {
public:
    enum class Kind { registeredAtNotFinite, textNotUTF8 };

    NVRConnectionRecordEncodingError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    std::string userMessage() const override;
    std::string debugDescription() const override;

private:
    Kind kind_;
    std::string detail_; // the value (registeredAt) or the field name (text)
};

} // namespace nvr
