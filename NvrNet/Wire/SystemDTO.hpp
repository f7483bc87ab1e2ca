#pragma once

// An NVR's reply to "system/system": every value a JSON string, every key optional, parsed on conversion
// with a fixed default per field.

#include "NvrAPI/NVRSystem.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

struct SystemDTO {
    std::optional<std::string> version;
    std::optional<std::string> friendlyVersion;
    std::optional<std::string> name;
    std::optional<std::string> modelName;
    std::optional<std::string> id;
    std::optional<std::string> cameras; // checked and kept, but the system record has no field for it
    std::optional<std::string> httpPort;
    std::optional<std::string> httpsPort;
    std::optional<std::string> addresses; // "host:port" or "[host]:port" lines
    std::optional<std::string> mapAPI;
    std::optional<std::string> videoAPI;
    std::optional<std::string> remoteAccessAPI;
    std::optional<std::string> vantorixSignInAPI;
    std::optional<std::string> usersAPI;
    std::optional<std::string> googleSignInAPI;
    std::optional<std::string> diskAPI;
    std::optional<std::string> cloudflareArchiveAPI;
    std::optional<std::string> eventsAPI;
    std::optional<std::string> autoExportAPI;
    std::optional<std::string> cloudId;
    std::optional<std::string> storageServerUUID;
    std::optional<std::string> role;
    std::optional<std::string> os;
    std::optional<std::string> friendlyOs;
    std::optional<std::string> osVersion;

    // Never fails: absent, null, empty and unparsable texts take their field's default; address lines that
    // do not parse are skipped.
    NVRSystem toDomain() const;

    friend bool operator==(const SystemDTO&, const SystemDTO&) = default;
};

// JSON: one object; any present non-null value that is not a string fails the whole reply.
SystemDTO systemDTOFromJson(const boost::json::value& json);

// One address line ("10.0.0.5:8080", "[fe80::1]:443"), blanks and tabs at the ends ignored; none when it does
// not have exactly that shape or its port is not an integer text.
std::optional<NVRAddress> nvrAddressFromLine(std::string_view line);

} // namespace nvr
