#pragma once

// The recorder's event kinds. Raw values are its event codes as they travel on the wire: a begin kind has
// an even code and its end kind the next odd one; codes between the listed ones name no kind.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvr {

enum class EventType : std::int32_t {
    None = 0,
    ConnectionLost = 100,
    ConnectionRestored = 101,
    Custom = 103,
    Error = 105,
    AccessDenied = 106,
    AccessRestored = 107,
    RecordingFailed = 108,
    RecordingStarted = 109,
    UserEventStarted = 200,
    UserEventRestored = 201,
    CameraMotionDetected = 2000,
    CameraMotionRestored = 2001,
    MotionDetected = 3000,
    MotionRestored = 3001,
    FaceDetected = 3002,
    FaceRestored = 3003,
    ObjectDetected = 3010,
    ObjectRestored = 3011,
    CatDetected = 3012,
    CatRestored = 3013,
    DogDetected = 3014,
    DogRestored = 3015,
    PersonDetected = 3016,
    PersonRestored = 3017,
    CarDetected = 3018,
    CarRestored = 3019,
    BusDetected = 3020,
    BusRestored = 3021,
    BicycleDetected = 3022,
    BicycleRestored = 3023,
    MotorcycleDetected = 3024,
    MotorcycleRestored = 3025,
    TruckDetected = 3026,
    TruckRestored = 3027,
    AnimalDetected = 3028,
    AnimalRestored = 3029,
    BagDetected = 3030,
    BagRestored = 3031,
    BoatDetected = 3032,
    BoatRestored = 3033,
    ConfigurationChangesMin = 4000,
    CameraAdded = 4001,
    CameraUpdated = 4003,
    CameraRemoved = 4005,
    ConfigurationChangesMax = 4999,
    DiskLost = 5000,
    DiskRestored = 5001,
    DiskAccessDenied = 5002,
    DiskCannotAdd = 5003,
    DiskAdded = 5005,
    DiskRemoved = 5007,
    DiskLast = 5999,
    DiskFirst = DiskLost,
};

// Every kind once, in declaration order (DiskFirst is DiskLost, not a kind of its own).
extern const std::array<EventType, 53> allEventTypes;

constexpr std::int32_t rawValue(EventType type) {
    return static_cast<std::int32_t>(type);
}
// No kind for a code outside the table.
std::optional<EventType> eventTypeFromRaw(std::int32_t raw);

std::string_view name(EventType type);
// The kind's bit in an object-detection filter; only the object Detected kinds have one.
std::optional<std::int32_t> objectDetectionFilterBits(EventType type);
bool isAlarmed(EventType type);
bool isEndEvent(EventType type);
bool isAiEvent(EventType type);
bool isAiEndEvent(EventType type);
// The kind one code below: the begin kind of an end kind, the plain arithmetic neighbour otherwise.
std::optional<EventType> makeBeginEvent(EventType type);

} // namespace nvr

template <> struct std::hash<nvr::EventType> {
    std::size_t operator()(nvr::EventType type) const noexcept {
        return std::hash<std::int32_t>()(nvr::rawValue(type));
    }
};
