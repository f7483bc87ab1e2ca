#pragma once

#include "NvrAPI/NVRAddress.hpp"
#include "NvrAPI/NVRUserRole.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

// An NVR's identity, version, ports, addresses, feature levels and the signed-in user's role. A feature
// level of 0 means the NVR lacks the feature; anything above 0 means it has it.
struct NVRSystem {
    std::int64_t version = 0;
    std::string friendlyVersion;
    std::string name;
    std::string modelName;
    std::string id;
    std::int64_t httpPort = 0;
    std::int64_t httpsPort = 0;
    std::vector<NVRAddress> addresses;
    std::int64_t mapAPI = 0;
    std::int64_t videoAPI = 0;
    std::int64_t remoteAccessAPI = 0;
    std::int64_t vantorixSignInAPI = 0;
    std::int64_t usersAPI = 0;
    std::int64_t googleSignInAPI = 0;
    std::int64_t diskAPI = 0;
    std::int64_t cloudflareArchiveAPI = 0;
    std::int64_t eventsAPI = 0;
    std::int64_t autoExportAPI = 0;
    std::string cloudId;
    std::optional<std::string> storageServerUUID;
    NVRUserRole role = NVRUserRole::viewer;
    std::string os;
    std::string friendlyOs;
    std::string osVersion;

    bool operator==(const NVRSystem&) const = default;
};

} // namespace nvr
