#pragma once

// The reply to "system/crashes". Unlike most records of the API it carries real JSON Booleans and numbers.

#include "NvrAPI/CrashReportSummary.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nvr {

struct CrashReportsResponseDTO {
    std::vector<CrashReportSummary> crashes; // "crashes", required
    std::string consoleUser;                 // "consoleUser", "" when missing or null
    bool truncated = false;                  // "truncated", false when missing or null
    std::int64_t totalFound = 0;             // "totalFound", 0 when missing or null

    friend bool operator==(const CrashReportsResponseDTO&, const CrashReportsResponseDTO&) = default;
};

CrashReportsResponseDTO crashReportsResponseDTOFromJson(const boost::json::value& json);

} // namespace nvr
