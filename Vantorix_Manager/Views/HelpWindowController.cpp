/*
 * Maps each help topic to its page file and window title, and runs one help window that shows a
 * topic's page in a text browser. The constructor builds the window and restores any kept
 * geometry. `show()` loads the page, places the window when it comes up from hidden, and queues
 * the scroll to the anchor for the event loop. The event filter writes the geometry back to the
 * settings on hide, and on moves and resizes while the window is visible. `sharedHelp()` wraps the
 * process-wide controller as a `ShowHelp` callback.
 */
#include "Vantorix_Manager/Views/HelpWindowController.hpp"

#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include <QCloseEvent>
#include <QFileInfo>
#include <QSettings>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace manager {

namespace {

// One row of the topic table: the page's file name without ".html", and the window title.
struct TopicPage {
    HelpTopic topic;
    const char* page;
    const char* title;
};

constexpr TopicPage topicPages[] = {
    {HelpTopic::overview, "overview", "Vantorix Manager Help"},
    {HelpTopic::storageServers, "storage-servers", "Storage Servers Help"},
    {HelpTopic::disks, "disks", "Disks Help"},
    {HelpTopic::installers, "installers", "Installers & Daemon Help"},
};

// A linear search of the table. It returns null for a topic with no row, and then
// `helpPageResource` and `helpTitle` both return an empty QString.
const TopicPage* pageOf(HelpTopic topic) {
    for (const auto& entry : topicPages) {
        if (entry.topic == topic) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

QString helpPageResource(HelpTopic topic) {
    const auto* entry = pageOf(topic);
    return entry ? QString::fromUtf8(entry->page) : QString();
}

QString helpTitle(HelpTopic topic) {
    const auto* entry = pageOf(topic);
    return entry ? QString::fromUtf8(entry->title) : QString();
}

HelpWindowController& HelpWindowController::shared() {
    // Never destroyed: the window lives until the process ends.
    static auto* controller = new HelpWindowController();
    return *controller;
}

// `placed_` becomes true only when a kept geometry was restored successfully, so `show()` skips
// `placeFirstTime` for a window that already has a kept frame.
HelpWindowController::HelpWindowController(Options options) : options_(std::move(options)) {
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
    window_->setObjectName(QStringLiteral("HelpWindow"));
    browser_ = new QTextBrowser(window_.get());
    // The pages are ours and local; links to anything else open outside the window.
    browser_->setOpenExternalLinks(true);
    browser_->setOpenLinks(true);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    window_->resize(initialWidth, initialHeight);
    window_->setMinimumSize(minimumWidth, minimumHeight);
    auto settings = openWindowSettings(options_.settingsFile);
    auto geometry = settings->value(QString::fromLatin1(settingsKey)).toByteArray();
    if (!geometry.isEmpty()) {
        placed_ = window_->restoreGeometry(geometry);
    }
    placement_ = new OnScreenPlacement(*window_, options_.availableArea);
    // Closing only hides the window, so the next show brings the same one back.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->installEventFilter(this);
}

// The filter comes off first because `window_` is destroyed after this body runs, and the events
// the window sends while it is torn down must not reach a controller that is half destroyed.
HelpWindowController::~HelpWindowController() {
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void HelpWindowController::show(HelpTopic topic, std::optional<QString> anchor) {
    // With the default folder, the disks topic gives ":/help/disks.html".
    const QString path = options_.pagesFolder + QLatin1Char('/') + helpPageResource(topic) + QStringLiteral(".html");
    // A missing page changes nothing: not the title, not the pending anchor, not the window.
    if (!QFileInfo(path).isFile()) {
        return;
    }
    window_->setWindowTitle(helpTitle(topic));
    pendingAnchor_ = std::move(anchor);
    // A path starting with ':' is a Qt resource, so ":/help/disks.html" becomes the URL
    // "qrc:/help/disks.html". Any other path becomes a local file URL.
    const QUrl url = path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
    // The same URL is reloaded rather than set again, so the page really loads anew, as `show()`
    // promises.
    if (browser_->source() == url) {
        browser_->reload();
    } else {
        browser_->setSource(url);
    }
    // Placement happens only when the window comes up from hidden; a visible window stays where it
    // is.
    if (!window_->isVisible()) {
        if (!placed_) {
            placed_ = true;
            placement_->placeFirstTime();
        }
        placement_->fitWhileComingUp();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The scroll waits for the event loop, like a page that finishes loading: a show in between replaces
    // the anchor, and a show without one cancels it.
    QMetaObject::invokeMethod(this, &HelpWindowController::scrollToPendingAnchor, Qt::QueuedConnection);
}

// This runs queued after `show()`. The anchor is moved out and reset before the scroll, so a
// second queued call finds nothing to do, and `pageReady` is emitted either way.
void HelpWindowController::scrollToPendingAnchor() {
    if (pendingAnchor_) {
        auto anchor = std::move(*pendingAnchor_);
        pendingAnchor_.reset();
        browser_->scrollToAnchor(anchor);
    }
    emit pageReady();
}

void HelpWindowController::saveGeometry() {
    auto settings = openWindowSettings(options_.settingsFile);
    settings->setValue(QString::fromLatin1(settingsKey), window_->saveGeometry());
}

bool HelpWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() &&
        (event->type() == QEvent::Hide || event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // A hide always saves. A move or resize saves only while the window is visible, so changes
        // made while it is hidden (such as the restore in the constructor) do not overwrite the
        // kept frame.
        if (window_->isVisible() || event->type() == QEvent::Hide) {
            saveGeometry();
        }
    }
    return QObject::eventFilter(watched, event);
}

// The returned callable reaches the shared controller only when it is called, so the window is
// made on the first help request, not when `sharedHelp()` is called.
ShowHelp sharedHelp() {
    return [](HelpTopic topic, std::optional<QString> anchor) {
        HelpWindowController::shared().show(topic, std::move(anchor));
    };
}

} // namespace manager
