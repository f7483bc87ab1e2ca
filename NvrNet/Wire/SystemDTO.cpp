#include "NvrNet/Wire/SystemDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"

#include <array>

namespace nvr {

namespace {

using Text = std::optional<std::string> SystemDTO::*;

struct TextKey {
    std::string_view key;
    Text field;
};

// Adding a field means adding an entry here and raising the count; a member with no entry in the
// table is never read from the reply.
constexpr std::array<TextKey, 25> keys{{
    {"version", &SystemDTO::version},
    {"friendlyVersion", &SystemDTO::friendlyVersion},
    {"name", &SystemDTO::name},
    {"modelName", &SystemDTO::modelName},
    {"id", &SystemDTO::id},
    {"cameras", &SystemDTO::cameras},
    {"httpPort", &SystemDTO::httpPort},
    {"httpsPort", &SystemDTO::httpsPort},
    {"addresses", &SystemDTO::addresses},
    {"mapAPI", &SystemDTO::mapAPI},
    {"videoAPI", &SystemDTO::videoAPI},
    {"remoteAccessAPI", &SystemDTO::remoteAccessAPI},
    {"vantorixSignInAPI", &SystemDTO::vantorixSignInAPI},
    {"usersAPI", &SystemDTO::usersAPI},
    {"googleSignInAPI", &SystemDTO::googleSignInAPI},
    {"diskAPI", &SystemDTO::diskAPI},
    {"cloudflareArchiveAPI", &SystemDTO::cloudflareArchiveAPI},
    {"eventsAPI", &SystemDTO::eventsAPI},
    {"autoExportAPI", &SystemDTO::autoExportAPI},
    {"cloudId", &SystemDTO::cloudId},
    {"storageServerUUID", &SystemDTO::storageServerUUID},
    {"role", &SystemDTO::role},
    {"os", &SystemDTO::os},
    {"friendlyOs", &SystemDTO::friendlyOs},
    {"osVersion", &SystemDTO::osVersion},
}};

// Absent and unparsable texts both give the fallback, so a bad port or API level quietly takes its
// default.
std::int64_t integer(const std::optional<std::string>& text, std::int64_t fallback) {
    if (!text)
        return fallback;
    return platform::parseInt64(*text).value_or(fallback);
}

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        // The piece is pushed before the end check, so "a:" gives "a" and "", and text without the
        // separator gives one piece.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + separator.size());
    }
}

} // namespace

SystemDTO systemDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    SystemDTO dto;
    for (const auto& [key, field] : keys)
        dto.*field = wire::optionalString(object, key);
    return dto;
}

std::optional<NVRAddress> nvrAddressFromLine(std::string_view line) {
    line = platform::trimWhitespace(line);
    if (line.empty())
        return std::nullopt;
    std::vector<std::string_view> parts;
    // A leading bracket marks an IPv6 host whose colons must not split it. "[fe80::1]:443" loses
    // the bracket and splits at "]:" into fe80::1 and 443, while an unbracketed "fe80::1" splits
    // into three parts and is rejected.
    if (line.front() == '[') {
        line.remove_prefix(1);
        parts = split(line, "]:");
    } else {
        parts = split(line, ":");
    }
    if (parts.size() != 2)
        return std::nullopt;
    auto port = platform::parseInt64(parts[1]);
    if (!port)
        return std::nullopt;
    return NVRAddress{std::string(parts[0]), *port};
}

NVRSystem SystemDTO::toDomain() const {
    NVRSystem system;
    system.version = integer(version, 0);
    system.friendlyVersion = friendlyVersion.value_or("");
    system.name = name.value_or("");
    system.modelName = modelName.value_or("");
    system.id = id.value_or("");
    system.httpPort = integer(httpPort, 0);
    system.httpsPort = integer(httpsPort, 0);
    if (addresses) {
        // A trailing newline or a blank line yields an empty piece, which nvrAddressFromLine
        // rejects, so that piece is skipped.
        for (auto line : split(*addresses, "\n")) {
            if (auto address = nvrAddressFromLine(line))
                system.addresses.push_back(std::move(*address));
        }
    }
    // The first seven API levels default to 1 when absent or unparsable, and the last three
    // default to 0.
    system.mapAPI = integer(mapAPI, 1);
    system.videoAPI = integer(videoAPI, 1);
    system.remoteAccessAPI = integer(remoteAccessAPI, 1);
    system.vantorixSignInAPI = integer(vantorixSignInAPI, 1);
    system.usersAPI = integer(usersAPI, 1);
    system.googleSignInAPI = integer(googleSignInAPI, 1);
    system.diskAPI = integer(diskAPI, 1);
    system.cloudflareArchiveAPI = integer(cloudflareArchiveAPI, 0);
    system.eventsAPI = integer(eventsAPI, 0);
    system.autoExportAPI = integer(autoExportAPI, 0);
    system.cloudId = cloudId.value_or("");
    system.storageServerUUID = storageServerUUID;
    // Only role 1 is a viewer; an absent, unparsable or other role is treated as admin.
    system.role = integer(role, 0) == 1 ? NVRUserRole::viewer : NVRUserRole::admin;
    system.os = os.value_or("");
    system.friendlyOs = friendlyOs.value_or("");
    system.osVersion = osVersion.value_or("");
    return system;
}

} // namespace nvr
