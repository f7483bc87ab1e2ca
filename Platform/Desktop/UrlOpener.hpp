#pragma once

#include <QUrl>

#include <filesystem>

namespace platform::desktop {

// Hands a URL or a file to the user's preferred application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application accepted it.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool openFile(const std::filesystem::path& file) = 0;
};

// QDesktopServices-backed opener. Lives for the whole process.
UrlOpener& systemUrlOpener();

} // namespace platform::desktop
