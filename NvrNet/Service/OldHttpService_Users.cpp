// The recorder's user accounts.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrNet/Wire/UserDTO.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"

namespace nvr {

namespace http = platform::http;

namespace {

std::vector<UserDTO> userDTOsFromJson(const boost::json::value& json) {
    std::vector<UserDTO> users;
    for (const auto& element : json.as_array()) {
        users.push_back(userDTOFromJson(element));
    }
    return users;
}

} // namespace

asio::awaitable<std::vector<NVRUser>> OldHttpService::listUsers() {
    return guarded([this]() -> asio::awaitable<std::vector<NVRUser>> {
        auto url = makeURL("users");
        auto dtos = co_await jsonClient_.fetch<std::vector<UserDTO>>(jsonClient_.makeRequest(url, http::Method::get),
                                                                     userDTOsFromJson);
        std::vector<NVRUser> users;
        users.reserve(dtos.size());
        for (const auto& dto : dtos) {
            users.push_back(dto.toDomain(nvrId_));
        }
        co_return users;
    });
}

asio::awaitable<NVRUser> OldHttpService::addUser(NVRUser user) {
    return guarded([this, user = std::move(user)]() -> asio::awaitable<NVRUser> {
        requireConfidentialTransport();
        auto status = co_await sendJSON(makeURL("users"), http::Method::post, UserDTO::from(user));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
        // A 32-bit id reads back directly; "+7" and "007" both address "users/7".
        if (auto number = status.id ? platform::parseInt32(*status.id) : std::nullopt) {
            auto url = makeURL("users/{}", {std::to_string(*number)});
            auto dto =
                co_await jsonClient_.fetch<UserDTO>(jsonClient_.makeRequest(url, http::Method::get), userDTOFromJson);
            co_return dto.toDomain(nvrId_);
        }
        // Without a usable id the new account is found by its name; listUsers keeps its own guard, so a failure
        // there is counted by both operations.
        for (auto& listed : co_await listUsers()) {
            if (platform::canonicallyEquivalent(listed.username, user.username)) {
                co_return listed;
            }
        }
        // The write was reported done but the account cannot be found: answering with the given user would hand
        // back an id that names nothing (or another account) on the recorder.
        throw NVRError::serverError(500);
    });
}

asio::awaitable<NVRUser> OldHttpService::updateUser(NVRUser user) {
    return guarded([this, user = std::move(user)]() -> asio::awaitable<NVRUser> {
        requireConfidentialTransport();
        auto url = makeURL("users/{}", {routeId(user.id)});
        auto status = co_await sendJSON(url, http::Method::put, UserDTO::from(user));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
        auto dto =
            co_await jsonClient_.fetch<UserDTO>(jsonClient_.makeRequest(url, http::Method::get), userDTOFromJson);
        co_return dto.toDomain(nvrId_);
    });
}

asio::awaitable<void> OldHttpService::deleteUser(std::int64_t id) {
    return guarded([this, id]() -> asio::awaitable<void> {
        auto status = co_await sendJSON(makeURL("users/{}", {routeId(id)}));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
    });
}

} // namespace nvr
