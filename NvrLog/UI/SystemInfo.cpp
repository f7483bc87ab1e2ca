/*
 * Gathers the program's name, version and build together with operating-system, hardware and
 * locale facts, and formats them as the text block of a feedback report.
 */
#include "NvrLog/UI/SystemInfo.hpp"

namespace nvr {

SystemInfo SystemInfo::current() {
    return current(platform::system::FactSources::live(), platform::system::applicationIdentity());
}

SystemInfo SystemInfo::current(const platform::system::FactSources& sources,
                               const platform::system::ApplicationIdentity& application) {
    SystemInfo info;
    // Empty identity fields get placeholders, so with none set the summary starts "App: Unknown ?
    // (build ?)".
    info.appName = application.name.empty() ? "Unknown" : application.name;
    info.appVersion = application.version.empty() ? "?" : application.version;
    info.buildNumber = application.build.empty() ? "?" : application.build;
    info.macOSVersion = platform::system::operatingSystemVersion(sources);
    info.hardwareModel = platform::system::hardwareModel(sources);
    info.isAppleSilicon = platform::system::isArm64(sources);
    info.locale = platform::system::localeIdentifier(sources);
    return info;
}

std::string SystemInfo::summary() const {
    std::string text = "App: " + appName + " " + appVersion + " (build " + buildNumber + ")";
    if (!distribution.empty()) {
        // Appended after an em dash only when the caller has set a distribution.
        text += " \u2014 " + distribution;
    }
    text += "\nOS: " + macOSVersion;
    text += "\nHardware: " + hardwareModel + " (" + (isAppleSilicon ? "Apple Silicon" : "Intel") + ")";
    text += "\nLocale: " + locale;
    return text;
}

} // namespace nvr
