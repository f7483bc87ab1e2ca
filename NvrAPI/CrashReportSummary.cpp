/*
 * Converts crash report summaries and their binary images to and from JSON. Encoding builds each
 * object with JsonObjectBuilder, nesting each image through the image encoder and the backtrace as
 * an array of strings. Decoding reads through JsonObjectReader, and the summary decoder hands each
 * element of "binaryImages" to binaryImageFromJson.
 */
#include "NvrAPI/CrashReportSummary.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include <boost/json/array.hpp>

namespace nvr {

boost::json::value toJson(const BinaryImage& image) {
    return platform::JsonObjectBuilder()
        .add("name", image.name)
        .add("uuid", image.uuid)
        .add("base", image.base)
        .buildValue();
}

boost::json::value toJson(const CrashReportSummary& summary) {
    // The backtrace is copied line by line into a JSON array of strings, keeping its order.
    boost::json::array backtrace;
    for (const auto& line : summary.crashedThreadBacktrace)
        backtrace.emplace_back(line);
    boost::json::array images;
    for (const auto& image : summary.binaryImages)
        images.push_back(toJson(image));
    // All eleven members are written, occurrences too when it is the default 1, so decoding this
    // output never needs the decoder's fallbacks.
    return platform::JsonObjectBuilder()
        .add("processName", summary.processName)
        .add("appVersion", summary.appVersion)
        .add("buildVersion", summary.buildVersion)
        .add("timestamp", summary.timestamp)
        .add("exceptionType", summary.exceptionType)
        .add("exceptionCodes", summary.exceptionCodes)
        .add("terminationReason", summary.terminationReason)
        .add("sourceFile", summary.sourceFile)
        .add("crashedThreadBacktrace", std::move(backtrace))
        .add("binaryImages", std::move(images))
        .add("occurrences", summary.occurrences)
        .buildValue();
}

BinaryImage binaryImageFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    BinaryImage image;
    image.name = o.required<std::string>("name");
    image.uuid = o.required<std::string>("uuid");
    image.base = o.required<std::string>("base");
    return image;
}

CrashReportSummary crashReportSummaryFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    CrashReportSummary s;
    s.processName = o.required<std::string>("processName");
    s.appVersion = o.required<std::string>("appVersion");
    s.buildVersion = o.required<std::string>("buildVersion");
    s.timestamp = o.required<std::string>("timestamp");
    s.exceptionType = o.required<std::string>("exceptionType");
    s.exceptionCodes = o.required<std::string>("exceptionCodes");
    s.terminationReason = o.required<std::string>("terminationReason");
    s.sourceFile = o.required<std::string>("sourceFile");
    s.crashedThreadBacktrace = o.required<std::vector<std::string>>("crashedThreadBacktrace");
    // Each element goes through binaryImageFromJson, which requires all three of its texts.
    s.binaryImages = o.optionalArray("binaryImages", binaryImageFromJson).value_or(std::vector<BinaryImage>{});
    // The fallback of 1 makes a report that carries no count stand for the single crash it
    // describes.
    s.occurrences = o.optional<std::int64_t>("occurrences").value_or(1);
    return s;
}

} // namespace nvr
