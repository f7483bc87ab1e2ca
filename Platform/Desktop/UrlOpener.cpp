#include "Platform/Desktop/UrlOpener.hpp"

#include "Platform/Desktop/ChildQuery.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QString>

#include <deque>

namespace platform::desktop {

namespace {

const platform::SystemLog& log() {
    static const platform::SystemLog logger("com.vantorix.platform", "UrlOpener");
    return logger;
}

// True when the query's output names no application; a failed query leaves the decision to Qt.
bool namesNoHandler(const std::optional<QByteArray>& output) {
    return output && output->trimmed().isEmpty();
}

class QtUrlOpener final : public UrlOpener {
public:
    explicit QtUrlOpener(std::chrono::milliseconds queryLimit) : queryLimit_(queryLimit) {}

    bool openUrl(const QUrl& url) override {
        if (!url.isValid()) {
            return false;
        }
        if (url.isLocalFile()) {
            return QDesktopServices::openUrl(url);
        }
        // Without a scheme there is nothing to ask xdg-mime about, and were its query to fail, the bare text
        // would reach xdg-open, which reads one like "-e" as an option.
        if (url.scheme().isEmpty()) {
            return false;
        }
        // xdg-open is started without waiting for it, so Qt reports success for a scheme nothing handles:
        // xdg-mime is asked first. It may take seconds, so the question runs as a child process and the URL
        // goes on when the answer comes; URLs are checked and handed on one at a time, in order.
        pending_.push_back(url);
        if (pending_.size() == 1) {
            checkNext();
        }
        return true;
    }
    bool openFile(const std::filesystem::path& file) override {
        auto absolute = std::filesystem::absolute(file);
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(absolute.c_str())));
    }

private:
    void checkNext() {
        if (pending_.empty()) {
            return;
        }
        const QString scheme = pending_.front().scheme().toLower();
        runChildQuery(
            &context_, QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme},
            queryLimit_, [this](std::optional<QByteArray> output) {
                const QUrl url = pending_.front();
                pending_.pop_front();
                if (namesNoHandler(output)) {
                    log().notice("no application opens " + url.scheme().toStdString() + " links");
                } else {
                    QDesktopServices::openUrl(url);
                }
                checkNext();
            });
    }

    std::chrono::milliseconds queryLimit_;
    QObject context_;
    std::deque<QUrl> pending_;
};

} // namespace

UrlOpener& systemUrlOpener() {
    static QtUrlOpener opener(std::chrono::milliseconds(5000));
    return opener;
}

std::unique_ptr<UrlOpener> makeSystemUrlOpener(std::chrono::milliseconds queryLimit) {
    return std::make_unique<QtUrlOpener>(queryLimit);
}

} // namespace platform::desktop
