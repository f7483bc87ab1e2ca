/*
 * Derives the application identifier from Qt's desktop file name and builds loggers under it.
 */
#include "NvrLog/UI/ViewLogging.hpp"

#include <QGuiApplication>

namespace nvr {

std::string mainBundleIdentifier(const std::string& fallback) {
    auto name = QGuiApplication::desktopFileName();
    if (name.endsWith(QStringLiteral(".desktop"))) {
        // Drops the eight-character ".desktop" suffix.
        name.chop(8);
    }
    return name.isEmpty() ? fallback : name.toStdString();
}

Logger sharedViewLogger(std::string category) {
    return Logger(mainBundleIdentifier(), std::move(category));
}

} // namespace nvr
