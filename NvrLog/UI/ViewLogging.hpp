#pragma once

#include "NvrLog/Logger.hpp"

#include <string>

namespace nvr {

// The application's identifier (its desktop file name, e.g. "com.vantorix.manager"), or fallback when the
// application has not set one.
std::string mainBundleIdentifier(const std::string& fallback = "com.vantorix.shared");

// A logger for the shared views: the application's identifier as subsystem, the given category.
Logger sharedViewLogger(std::string category);

} // namespace nvr
