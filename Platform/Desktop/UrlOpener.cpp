#include "Platform/Desktop/UrlOpener.hpp"

#include "Platform/Process/Process.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QString>

namespace platform::desktop {

namespace {

class QtUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override {
        if (!url.isValid()) {
            return false;
        }
        // xdg-open is started without waiting for it, so Qt reports success for a scheme nothing handles.
        if (!url.isLocalFile() && schemeHandlerMissing(url.scheme())) {
            return false;
        }
        return QDesktopServices::openUrl(url);
    }
    bool openFile(const std::filesystem::path& file) override {
        auto absolute = std::filesystem::absolute(file);
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(absolute.c_str())));
    }
};

} // namespace

bool schemeHandlerMissing(const QString& scheme) {
    if (scheme.isEmpty()) {
        return true;
    }
    try {
        auto result =
            process::run({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme.toLower().toStdString()});
        if (!result.succeeded()) {
            return false; // the question failed, not the answer: leave the decision to Qt
        }
        for (auto byte : result.standardOutput) {
            if (byte != ' ' && byte != '\n' && byte != '\t' && byte != '\r') {
                return false;
            }
        }
        return true;
    } catch (const process::LaunchError&) {
        return false; // no xdg-utils to ask
    }
}

UrlOpener& systemUrlOpener() {
    static QtUrlOpener opener;
    return opener;
}

} // namespace platform::desktop
