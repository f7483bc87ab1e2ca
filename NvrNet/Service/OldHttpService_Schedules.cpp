// The recorder's recording schedules.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "NvrNet/Wire/ScheduleDTO.hpp"

#include <utility>

namespace nvr {

namespace http = platform::http;

namespace {

// Decoder for the schedule list: scheduleDTOFromJson runs on each array element.
std::vector<ScheduleDTO> scheduleDTOsFromJson(const boost::json::value& json) {
    return OldHttpService::arrayFromJson(json, scheduleDTOFromJson);
}

} // namespace

asio::awaitable<std::vector<ScheduleValue>> OldHttpService::listSchedules() {
    return guarded([this]() -> asio::awaitable<std::vector<ScheduleValue>> {
        auto dtos = co_await jsonClient_.fetch<std::vector<ScheduleDTO>>(
            jsonClient_.makeRequest(makeURL("schedule"), http::Method::get), scheduleDTOsFromJson);
        std::vector<ScheduleValue> schedules;
        // One ScheduleValue per DTO, in reply order. Each is tagged with nvrId_ so its id is tied
        // to this recorder.
        schedules.reserve(dtos.size());
        for (const auto& dto : dtos) {
            schedules.push_back(dto.toScheduleValue(nvrId_));
        }
        co_return schedules;
    });
}

asio::awaitable<ScheduleValue> OldHttpService::getSchedule(std::int64_t id) {
    return guarded([this, id]() -> asio::awaitable<ScheduleValue> {
        auto url = makeURL("schedule/{}", {routeId(id)});
        auto dto = co_await jsonClient_.fetch<ScheduleDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                           scheduleDTOFromJson);
        co_return dto.toScheduleValue(nvrId_);
    });
}

asio::awaitable<ScheduleValue> OldHttpService::addSchedule(ScheduleValue schedule) {
    // Runs under onService rather than guarded and works in two stages: creation through
    // runGuardSteps, then readBackAfterCreate, which gets both a read-back and a value built from
    // what was sent.
    return onService([this, schedule = std::move(schedule)]() -> asio::awaitable<ScheduleValue> {
        // Takes schedule by reference; the lambda is awaited below while the outer coroutine still
        // holds that copy.
        auto create = [this, &schedule]() -> asio::awaitable<std::int32_t> {
            auto status = co_await sendJSON(makeURL("schedule"), http::Method::post, ScheduleDTO::from(schedule));
            const auto id = createdId(status);
            // A schedule's number is 32 bits; reading back a wider one would address another schedule.
            if (!std::in_range<std::int32_t>(id)) {
                // A number outside 32 bits surfaces as a server error, since no schedule could
                // carry it.
                throw NVRError::serverError(500);
            }
            co_return static_cast<std::int32_t>(id);
        };
        const auto number = co_await runGuardSteps<std::int32_t>(create, true);
        auto readBack = [this, number]() -> asio::awaitable<ScheduleValue> {
            // The number is written in decimal directly, not through routeId, because it is the
            // recorder's own number rather than a packed id.
            auto url = makeURL("schedule/{}", {std::to_string(number)});
            auto dto = co_await jsonClient_.fetch<ScheduleDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                               scheduleDTOFromJson);
            co_return dto.toScheduleValue(nvrId_);
        };
        // The value as sent, given the new packed id and this recorder. For number 7 the id is
        // GlobalID::pack(nvrId_, 7). readBackAfterCreate receives it along with the read-back.
        auto asSent = schedule;
        asSent.id = GlobalID::pack(nvrId_, number);
        asSent.nvrId = nvrId_;
        co_return co_await readBackAfterCreate<ScheduleValue>(readBack, std::move(asSent), "addSchedule");
    });
}

asio::awaitable<ScheduleValue> OldHttpService::updateSchedule(ScheduleValue schedule) {
    return guarded([this, schedule = std::move(schedule)]() -> asio::awaitable<ScheduleValue> {
        // routeId turns the schedule's packed id into the path segment.
        auto url = makeURL("schedule/{}", {routeId(schedule.id)});
        auto status = co_await sendJSON(url, http::Method::put, ScheduleDTO::from(schedule));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
        // The schedule is returned as the caller sent it; nothing is read back after the update.
        co_return schedule;
    });
}

asio::awaitable<void> OldHttpService::deleteSchedule(std::int64_t id) {
    return guarded([this, id]() -> asio::awaitable<void> {
        // Only the URL is passed to sendJSON. A refusal turns the server's message into
        // operationNotAllowed.
        auto status = co_await sendJSON(makeURL("schedule/{}", {routeId(id)}));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
    });
}

} // namespace nvr
