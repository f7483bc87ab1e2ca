#pragma once

// A crash report a recorder or Storage Server found, summarised; its JSON form is the server's.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nvr {

struct BinaryImage {
    std::string name;
    std::string uuid;
    std::string base;

    bool operator==(const BinaryImage&) const = default;
};

struct CrashReportSummary {
    std::string processName;
    std::string appVersion;
    std::string buildVersion;
    std::string timestamp; // the server's own text, not parsed
    std::string exceptionType;
    std::string exceptionCodes;
    std::string terminationReason;
    std::string sourceFile;
    std::vector<std::string> crashedThreadBacktrace;
    std::vector<BinaryImage> binaryImages;
    std::int64_t occurrences = 1;

    // The identity in lists.
    const std::string& id() const { return sourceFile; }

    bool operator==(const CrashReportSummary&) const = default;
};

// Members named after the fields, all written on encoding. On decoding the eight texts and the backtrace
// are required, "binaryImages" missing or null is empty and "occurrences" missing or null is 1.
boost::json::value toJson(const BinaryImage& image);
boost::json::value toJson(const CrashReportSummary& summary);
BinaryImage binaryImageFromJson(const boost::json::value& json);
CrashReportSummary crashReportSummaryFromJson(const boost::json::value& json);

} // namespace nvr
