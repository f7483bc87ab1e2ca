#pragma once

// A user account on the wire, in both directions; every value a JSON string. A child list holding "0"
// means every camera.

#include "NvrAPI/NVRUser.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct UserDTO {
    struct ChildDTO {
        std::string id; // "Id": a camera number, "0" for every camera
        friend bool operator==(const ChildDTO&, const ChildDTO&) = default;
    };

    std::optional<std::string> id;                 // "Id"
    std::string name;                              // "Name"
    std::optional<std::string> password;           // "Password"
    std::optional<std::string> role;               // "Role": "0" admin, "1" viewer
    std::optional<std::vector<ChildDTO>> children; // "children"

    // The record to send: no "Id" for a user the recorder has not numbered yet, no "Password" when it is
    // empty, and "children" ["0"] for an administrator or a viewer who may see every camera.
    static UserDTO from(const NVRUser& user);

    // The user of NVR `nvrId`. Never fails. The password the recorder sent is never carried into the model.
    NVRUser toDomain(std::int32_t nvrId) const;

    friend bool operator==(const UserDTO&, const UserDTO&) = default;
};

// JSON: "Name" required; every present non-null value a JSON string ("children" an array of objects with a
// required string "Id"). Absent fields are left out when encoding; an empty child list is written as [].
UserDTO userDTOFromJson(const boost::json::value& json);
boost::json::value toJson(const UserDTO& dto);

} // namespace nvr
