#include "NvrNet/Wire/CameraTypesPayload.hpp"

namespace nvr {

namespace {

CameraTypesPayload::Mode modeFromJson(const platform::JsonObjectReader& o) {
    return {.name = o.required<std::string>("name"), .id = o.required<std::string>("id")};
}

CameraTypesPayload::Model modelFromJson(const platform::JsonObjectReader& o) {
    CameraTypesPayload::Model model;
    model.name = o.required<std::string>("name");
    // requiredArray applies modeFromJson to each element of "modes"; a missing or non-array value
    // fails.
    model.modes = o.requiredArray("modes", modeFromJson);
    return model;
}

CameraTypesPayload::Brand brandFromJson(const platform::JsonObjectReader& o) {
    CameraTypesPayload::Brand brand;
    brand.name = o.required<std::string>("name");
    brand.models = o.requiredArray("models", modelFromJson);
    return brand;
}

} // namespace

CameraTypesPayload readJson(const platform::JsonValueReader& reader, std::type_identity<CameraTypesPayload>) {
    platform::JsonObjectReader o(reader);
    CameraTypesPayload payload;
    payload.ver = o.required<std::string>("ver");
    payload.brands = o.requiredArray("brands", brandFromJson);
    return payload;
}

CameraTypesPayload cameraTypesPayloadFromJson(const boost::json::value& json) {
    return readJson(platform::JsonValueReader(json), std::type_identity<CameraTypesPayload>{});
}

std::map<std::string, CameraBrand> CameraTypesPayload::toDomain() const {
    std::map<std::string, CameraBrand> result;
    for (const auto& brand : brands) {
        CameraBrand domainBrand;
        for (const auto& model : brand.models) {
            CameraBrand::Model domainModel;
            for (const auto& mode : model.modes) {
                // Unrecognised mode names are skipped; a later mode with the same codec overwrites
                // the earlier id.
                if (auto codec = modeEnumFromRaw(mode.name)) {
                    domainModel.codecs[*codec] = mode.id;
                }
            }
            // Assignment replaces an earlier model of the same name whole, its codecs included.
            domainBrand.models[model.name] = std::move(domainModel);
        }
        // A later brand of the same name likewise replaces the earlier one and all its models.
        result[brand.name] = std::move(domainBrand);
    }
    return result;
}

} // namespace nvr
