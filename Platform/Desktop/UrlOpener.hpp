#pragma once

#include <QUrl>

#include <chrono>
#include <filesystem>
#include <memory>

namespace platform::desktop {

// Hands a URL or a file to the user's preferred application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when it cannot be handed on (an invalid URL or one without a scheme, or no application accepted
    // it). The system opener answers for a URL that is not a file before it knows whether an application
    // handles the scheme, and later drops one that nothing handles.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool openFile(const std::filesystem::path& file) = 0;
};

// QDesktopServices-backed opener that first asks xdg-mime whether anything handles a URL's scheme (files
// excepted), without making the calling thread wait for the answer. Lives for the whole process; use it from
// the GUI thread.
UrlOpener& systemUrlOpener();

// The same kind of opener with a time limit of its own for the xdg-mime query (the system opener's is 5 s);
// a query that fails or outlives it leaves the decision to Qt. Use it from the GUI thread.
std::unique_ptr<UrlOpener> makeSystemUrlOpener(std::chrono::milliseconds queryLimit);

} // namespace platform::desktop
