/*
 * Lookup tables and classification for event kinds. One table, sorted by code, pairs each kind
 * with its display name; it feeds the all-kinds list and is binary-searched to map codes to kinds
 * and names. The other predicates work on code arithmetic: parity tells a begin kind from an end
 * kind, and fixed ranges pick out the AI and object kinds.
 */
#include "NvrAPI/EventType.hpp"

#include <algorithm>

namespace nvr {

namespace {

struct Entry {
    EventType type;
    std::string_view name;
};

// Must stay in ascending code order because find() binary-searches it; its 53 entries are copied
// into allEventTypes, and DiskFirst is absent since it shares DiskLost's code.
constexpr std::array<Entry, 53> kEntries{{
    {EventType::None, "Unknown Event"},
    {EventType::ConnectionLost, "Disconnected"},
    {EventType::ConnectionRestored, "Connected"},
    {EventType::Custom, "Custom Event"},
    {EventType::Error, "Error"},
    {EventType::AccessDenied, "Access Denied"},
    {EventType::AccessRestored, "Access Restored"},
    {EventType::RecordingFailed, "Recording Failed"},
    {EventType::RecordingStarted, "Recording Started"},
    {EventType::UserEventStarted, "User Event"},
    {EventType::UserEventRestored, "User Event"},
    {EventType::CameraMotionDetected, "Camera Motion"},
    {EventType::CameraMotionRestored, "Camera Motion"},
    {EventType::MotionDetected, "Motion"},
    {EventType::MotionRestored, "Motion"},
    {EventType::FaceDetected, "Face"},
    {EventType::FaceRestored, "Face"},
    {EventType::ObjectDetected, "Object"},
    {EventType::ObjectRestored, "Object"},
    {EventType::CatDetected, "Cat"},
    {EventType::CatRestored, "Cat"},
    {EventType::DogDetected, "Dog"},
    {EventType::DogRestored, "Dog"},
    {EventType::PersonDetected, "Person"},
    {EventType::PersonRestored, "Person"},
    {EventType::CarDetected, "Car"},
    {EventType::CarRestored, "Car"},
    {EventType::BusDetected, "Bus"},
    {EventType::BusRestored, "Bus"},
    {EventType::BicycleDetected, "Bicycle"},
    {EventType::BicycleRestored, "Bicycle"},
    {EventType::MotorcycleDetected, "Motorcycle"},
    {EventType::MotorcycleRestored, "Motorcycle"},
    {EventType::TruckDetected, "Truck"},
    {EventType::TruckRestored, "Truck"},
    {EventType::AnimalDetected, "Animal"},
    {EventType::AnimalRestored, "Animal"},
    {EventType::BagDetected, "Bag"},
    {EventType::BagRestored, "Bag"},
    {EventType::BoatDetected, "Boat"},
    {EventType::BoatRestored, "Boat"},
    {EventType::ConfigurationChangesMin, "Configuration Changed"},
    {EventType::CameraAdded, "Camera Added"},
    {EventType::CameraUpdated, "Camera Updated"},
    {EventType::CameraRemoved, "Camera Removed"},
    {EventType::ConfigurationChangesMax, "Configuration Changed"},
    {EventType::DiskLost, "Disk Lost"},
    {EventType::DiskRestored, "Disk Restored"},
    {EventType::DiskAccessDenied, "Disk Access Denied"},
    {EventType::DiskCannotAdd, "Cannot add Disk"},
    {EventType::DiskAdded, "Disk Added"},
    {EventType::DiskRemoved, "Disk Removed"},
    {EventType::DiskLast, "Disk Configuration Changed"},
}};

constexpr std::array<EventType, 53> makeAll() {
    std::array<EventType, 53> all{};
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        all[i] = kEntries[i].type;
    return all;
}

// Returns the entry with exactly this code, or null when the code falls between listed ones, e.g.
// 102.
const Entry* find(std::int32_t raw) {
    // The table is sorted by code.
    auto it = std::lower_bound(kEntries.begin(), kEntries.end(), raw,
                               [](const Entry& e, std::int32_t r) { return rawValue(e.type) < r; });
    if (it == kEntries.end() || rawValue(it->type) != raw)
        return nullptr;
    return &*it;
}

} // namespace

const std::array<EventType, 53> allEventTypes = makeAll();

std::optional<EventType> eventTypeFromRaw(std::int32_t raw) {
    if (const auto* entry = find(raw))
        return entry->type;
    return std::nullopt;
}

std::string_view name(EventType type) {
    if (const auto* entry = find(rawValue(type)))
        return entry->name;
    // A value with no table entry gets the same text as None.
    return "Unknown Event";
}

std::optional<std::int32_t> objectDetectionFilterBits(EventType type) {
    // The object kinds run from 3010 (Object, bit 0) to 3032 (Boat, bit 11) in steps of two.
    const auto raw = rawValue(type);
    if (raw >= rawValue(EventType::ObjectDetected) && raw <= rawValue(EventType::BoatDetected) && raw % 2 == 0)
        return std::int32_t{1} << ((raw - rawValue(EventType::ObjectDetected)) / 2);
    return std::nullopt;
}

bool isAlarmed(EventType type) {
    const auto raw = rawValue(type);
    // Begin kinds have even codes, but None (0) and ConfigurationChangesMin (4000) are even and
    // still count as not alarmed; DiskLast 5999 is odd and so is not alarmed either.
    return raw % 2 == 0 && type != EventType::None && type != EventType::ConfigurationChangesMin;
}

bool isEndEvent(EventType type) {
    // Any odd code counts as an end kind, so CameraAdded 4001, ConfigurationChangesMax 4999 and
    // DiskLast 5999 all qualify.
    return rawValue(type) % 2 != 0;
}

bool isAiEvent(EventType type) {
    const auto raw = rawValue(type);
    // Camera motion (2000–2001) plus the block 3000–3033, which holds motion, face and every
    // object kind.
    return (raw >= 2000 && raw <= 2001) || (raw >= 3000 && raw <= 3033);
}

bool isAiEndEvent(EventType type) {
    return isAiEvent(type) && isEndEvent(type);
}

std::optional<EventType> makeBeginEvent(EventType type) {
    // E.g. PersonRestored 3017 gives PersonDetected 3016. CameraUpdated 4003 gives the unlisted
    // 4002 and so nullopt, and None gives -1, also nullopt.
    return eventTypeFromRaw(rawValue(type) - 1);
}

} // namespace nvr
