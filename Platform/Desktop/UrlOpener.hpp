#pragma once

#include <QUrl>

#include <filesystem>

namespace platform::desktop {

// Hands a URL or a file to the user's preferred application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application accepted it, or when no application is registered for the URL's scheme.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool openFile(const std::filesystem::path& file) = 0;
};

// Whether the desktop has no application registered for the scheme, as `xdg-mime query default
// x-scheme-handler/<scheme>` answers it (false when that cannot be asked).
bool schemeHandlerMissing(const QString& scheme);

// QDesktopServices-backed opener that first asks xdg-mime whether anything handles a URL's scheme (files
// excepted). Lives for the whole process.
UrlOpener& systemUrlOpener();

} // namespace platform::desktop
