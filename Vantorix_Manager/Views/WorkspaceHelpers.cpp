/*
 * Helpers the detail screen uses to reach the desktop. They find and start the viewer app through
 * its desktop file, give the store address from build info, open files from a resource folder, and
 * style action buttons. The resource folder is read from a function-local override that tests set
 * through setAppResourceFolder. launchPellucam relies on pellucamAppURL, which already checks that
 * a launch command exists.
 */
#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"

#include "BuildInfo.hpp"
#include "Platform/System/DesktopEntry.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStringList>

namespace manager {

namespace {

std::optional<std::filesystem::path>& resourceFolderOverride() {
    // Created on first use. An empty value means the default folder beside the program.
    static std::optional<std::filesystem::path> folder;
    return folder;
}

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::optional<std::filesystem::path> pellucamAppURL() {
    auto file = platform::system::findDesktopFile(std::string(pellucamBundleIdentifier) + ".desktop");
    // A desktop file without a usable launch command counts as not installed.
    if (!file || !platform::system::launchCommand(*file)) {
        return std::nullopt;
    }
    return file;
}

bool launchPellucam() {
    auto file = pellucamAppURL();
    if (!file) {
        return false;
    }
    auto command = platform::system::launchCommand(*file);
    if (!command) {
        return false;
    }
    QStringList arguments;
    // Element 0 is the program; the remaining elements are its arguments.
    for (std::size_t i = 1; i < command->size(); ++i) {
        arguments << QString::fromStdString((*command)[i]);
    }
    return QProcess::startDetached(QString::fromStdString(command->front()), arguments);
}

const QUrl& pellucamAppStoreURL() {
    // Built once from the build setting's byte range, without relying on a terminating null.
    static const QUrl url(QString::fromUtf8(build_info::pellucamStoreURL.data(),
                                            static_cast<qsizetype>(build_info::pellucamStoreURL.size())));
    return url;
}

std::filesystem::path appResourceFolder() {
    if (resourceFolderOverride()) {
        return *resourceFolderOverride();
    }
    return std::filesystem::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) / "resources";
}

void setAppResourceFolder(std::optional<std::filesystem::path> folder) {
    resourceFolderOverride() = std::move(folder);
}

bool openAppResource(std::string_view name, platform::desktop::UrlOpener& opener) {
    const std::filesystem::path requested(name);
    // Only names of files inside the folder.
    if (name.empty() || requested.has_parent_path() || requested == "." || requested == "..") {
        return false;
    }
    const auto folder = appResourceFolder();
    auto candidate = folder / requested;
    if (!isFile(candidate)) {
        // The fallback swaps the extension: "Guide.pdf" or "Guide" both become "Guide.pkg".
        candidate = folder / requested.stem();
        candidate += ".pkg";
        if (!isFile(candidate)) {
            return false;
        }
    }
    return opener.openFile(candidate);
}

void adaptiveButtonStyle(QAbstractButton& button) {
    button.setIconSize(QSize(16, 16));
    if (auto* push = qobject_cast<QPushButton*>(&button)) {
        // Neither default nor auto-default, so pressing Enter in a dialog never triggers a section
        // button.
        push->setAutoDefault(false);
        push->setDefault(false);
        push->setFlat(false);
    }
    button.setMinimumHeight(28);
    button.setCursor(Qt::PointingHandCursor);
}

} // namespace manager
