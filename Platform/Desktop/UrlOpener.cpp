#include "Platform/Desktop/UrlOpener.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QString>

namespace platform::desktop {

namespace {

class QtUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
    bool openFile(const std::filesystem::path& file) override {
        auto absolute = std::filesystem::absolute(file);
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(absolute.c_str())));
    }
};

} // namespace

UrlOpener& systemUrlOpener() {
    static QtUrlOpener opener;
    return opener;
}

} // namespace platform::desktop
