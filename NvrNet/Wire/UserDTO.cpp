#include "NvrNet/Wire/UserDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Numbers.hpp"

#include <algorithm>

namespace nvr {

namespace {

UserDTO::ChildDTO childFromJson(const boost::json::value& json) {
    return {wire::requiredString(wire::objectOf(json), "Id")};
}

} // namespace

UserDTO userDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    UserDTO dto;
    dto.id = wire::optionalString(object, "Id");
    dto.name = wire::requiredString(object, "Name");
    dto.password = wire::optionalString(object, "Password");
    dto.role = wire::optionalString(object, "Role");
    dto.children = wire::optionalArray(object, "children", childFromJson);
    return dto;
}

boost::json::value toJson(const UserDTO& dto) {
    platform::JsonObjectBuilder b;
    b.addOptional("Id", dto.id);
    b.add("Name", dto.name);
    b.addOptional("Password", dto.password);
    b.addOptional("Role", dto.role);
    if (dto.children) {
        boost::json::array children;
        children.reserve(dto.children->size());
        for (const auto& child : *dto.children)
            children.push_back(boost::json::object{{"Id", child.id}});
        b.add("children", boost::json::value(std::move(children)));
    }
    return b.buildValue();
}

UserDTO UserDTO::from(const NVRUser& user) {
    UserDTO dto;
    if (const auto number = GlobalID::remoteId(user.id); number != 0)
        dto.id = std::to_string(number);
    dto.name = user.username;
    if (!user.password.empty())
        dto.password = user.password;
    dto.role = user.role == NVRUserRole::viewer ? "1" : "0";
    std::vector<ChildDTO> children;
    // An administrator gets ["0"] whatever its camera list holds, so its specific cameras are not
    // sent. A viewer with an empty camera list gets an empty array.
    if (user.role == NVRUserRole::admin || user.cameraAccess.kind() == NVRCameraAccess::Kind::all) {
        children.push_back({"0"});
    } else {
        for (auto cameraId : user.cameraAccess.cameraIds())
            children.push_back({std::to_string(GlobalID::remoteId(cameraId))});
    }
    dto.children = std::move(children);
    return dto;
}

NVRUser UserDTO::toDomain(std::int32_t nvrId) const {
    NVRUser user;
    // An absent or unparsable "Id" becomes recorder number 0, packed with nvrId.
    user.id = GlobalID::pack(nvrId, platform::parseInt32(id.value_or("0")).value_or(0));
    user.username = name;
    user.password.clear();
    const auto roleNumber = role ? platform::parseInt64(*role) : std::nullopt;
    // roleNumber is compared as an optional, so an absent or unparsable role is not equal to 1 and
    // reads as admin.
    user.role = roleNumber == 1 ? NVRUserRole::viewer : NVRUserRole::admin;
    const bool everyCamera =
        children && std::any_of(children->begin(), children->end(), [](const ChildDTO& c) { return c.id == "0"; });
    if (everyCamera) {
        user.cameraAccess = NVRCameraAccess::all();
    } else {
        std::vector<std::int64_t> cameraIds;
        if (children) {
            for (const auto& child : *children) {
                if (auto number = platform::parseInt32(child.id))
                    cameraIds.push_back(GlobalID::pack(nvrId, *number));
            }
        }
        user.cameraAccess = NVRCameraAccess::specific(std::move(cameraIds));
    }
    return user;
}

} // namespace nvr
