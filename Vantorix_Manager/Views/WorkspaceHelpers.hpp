#pragma once

// What the detail screen's sections ask of the desktop: finding and starting the Pellucam viewer app, its
// store page, opening a file shipped with the Manager, and the one style of the sections' action buttons.

#include "Platform/Desktop/UrlOpener.hpp"

#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string_view>

class QAbstractButton;

namespace manager {

inline constexpr std::string_view pellucamBundleIdentifier = "com.vantorix.mac.pellucam2";

// Pellucam's desktop file when it is installed and can be started (the first
// "com.vantorix.mac.pellucam2.desktop" in the XDG application folders, if it is a visible application whose
// program is there).
std::optional<std::filesystem::path> pellucamAppURL();

// Starts Pellucam on its own, not as a child the Manager waits for. False when it is not installed or would
// not start.
bool launchPellucam();

// The store page, a build-time setting.
const QUrl& pellucamAppStoreURL();

// The folder of files that ship beside the program ("resources" next to it); tests point it elsewhere.
std::filesystem::path appResourceFolder();
void setAppResourceFolder(std::optional<std::filesystem::path> folder);

// Opens a file of the resource folder with the desktop's application for it: the exact name, else the name
// with its extension replaced by ".pkg". False when neither is there or nothing opened it.
bool openAppResource(std::string_view name,
                     platform::desktop::UrlOpener& opener = platform::desktop::systemUrlOpener());

// The sections' action buttons all look alike.
void adaptiveButtonStyle(QAbstractButton& button);

} // namespace manager
