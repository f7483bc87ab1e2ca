#include "NvrNet/Wire/CrashReportsResponseDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonReader.hpp"

namespace nvr {

CrashReportsResponseDTO crashReportsResponseDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    CrashReportsResponseDTO dto;
    dto.crashes = wire::requiredArray(object, "crashes", crashReportSummaryFromJson);
    // Read through the strict readers: a Boolean must be a JSON Boolean, the count a JSON integer.
    const platform::JsonObjectReader reader(json);
    dto.consoleUser = reader.optional<std::string>("consoleUser").value_or("");
    dto.truncated = reader.optional<bool>("truncated").value_or(false);
    dto.totalFound = reader.optional<std::int64_t>("totalFound").value_or(0);
    return dto;
}

} // namespace nvr
