#pragma once

#include "Platform/System/SystemFacts.hpp"

#include <string>

namespace nvr {

// What a feedback report says about the program and the computer it runs on.
struct SystemInfo {
    std::string appName;
    std::string appVersion;
    std::string buildNumber;
    std::string macOSVersion; // the operating system's human-readable version text
    std::string hardwareModel;
    bool isAppleSilicon = false; // a 64-bit ARM machine
    std::string locale;
    std::string distribution; // how the program was distributed; "" unless the caller sets it

    // The facts of this program and machine.
    static SystemInfo current();
    static SystemInfo current(const platform::system::FactSources& sources,
                              const platform::system::ApplicationIdentity& application);

    // Four lines: "App: …", "OS: …", "Hardware: …", "Locale: …".
    std::string summary() const;
};

} // namespace nvr
