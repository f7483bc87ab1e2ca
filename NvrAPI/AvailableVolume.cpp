/*
 * Decodes one recordable volume from JSON; every key but storageDiskID is required.
 */
#include "NvrAPI/AvailableVolume.hpp"

#include "Platform/Json/JsonReader.hpp"

namespace nvr {

AvailableVolume availableVolumeFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    AvailableVolume volume;
    volume.mountPath = o.required<std::string>("mountPath");
    volume.label = o.required<std::string>("label");
    volume.capacityBytes = o.required<std::int64_t>("capacityBytes");
    volume.freeBytes = o.required<std::int64_t>("freeBytes");
    // A volume with no Storage Server disk on it leaves this empty.
    volume.storageDiskID = o.optional<std::string>("storageDiskID");
    return volume;
}

} // namespace nvr
