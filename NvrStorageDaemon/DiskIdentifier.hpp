#pragma once

// The machine UUID that names this computer's port record items: the platform UUID (/etc/machine-id)
// when there is one, else a UUID made up once and kept in the user defaults.

#include <filesystem>
#include <string>
#include <string_view>

namespace nvr::DiskIdentifier {

inline constexpr std::string_view synthesizedMachineUUIDKey = "com.vantorix.nvr.synthesized-machine-uuid";

// Where the answer comes from; tests point these at temporary files.
struct Sources {
    std::filesystem::path machineIdPath = "/etc/machine-id";
    std::filesystem::path userDefaultsPath;
};

// /etc/machine-id and the standard user defaults.
Sources standardSources();

// Works the answer out afresh: the machine id when the file holds exactly 32 hexadecimal digits (upper-case
// 8-4-4-4-12); else the UUID stored in the user defaults; else a new random UUID, which is stored there. A
// stored value that is empty or no UUID is replaced by a new one. Never fails: when the new UUID cannot be
// stored it is still returned.
std::string resolveMachineUUID(const Sources& sources);

// resolveMachineUUID(standardSources()), worked out once per process; every call returns the same text.
std::string machineUUID();

} // namespace nvr::DiskIdentifier
