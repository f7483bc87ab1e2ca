#pragma once

// The application's one help window: the help pages compiled into the program, shown in a text browser.
// Help buttons everywhere open it at a topic and, optionally, scroll it to an anchor on the topic's page.
// The window keeps its size (680 by 820 at first, then what the user made it) wherever it fits; each time it
// comes up, its whole frame is fitted onto the available area of its screen, made smaller where the screen is
// (a 1366 by 768 laptop), and a window without a kept frame opens centred over the window it is opened from.

#include "Vantorix_Manager/Views/WindowPlacement.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTextBrowser;
class QWidget;

namespace manager {

enum class HelpTopic { overview, storageServers, disks, installers };

// The page's file name without ".html", and the window title shown with it.
QString helpPageResource(HelpTopic topic);
QString helpTitle(HelpTopic topic);

class HelpWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* settingsKey = "ManagerHelpWindow";
    static constexpr int initialWidth = 680;
    static constexpr int initialHeight = 820;
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 480;

    struct Options {
        // The folder of the pages; the compiled-in pages by default.
        QString pagesFolder = QStringLiteral(":/help");
        // The settings file that keeps the window's geometry; the application's settings when empty.
        QString settingsFile;
        // The screens' available areas; the real screens' when empty.
        OnScreenPlacement::AvailableArea availableArea;
    };

    // The controller of the process, made on first use (the application must exist by then).
    static HelpWindowController& shared();

    explicit HelpWindowController(Options options);
    HelpWindowController() : HelpWindowController(Options{}) {}
    ~HelpWindowController() override;

    // Loads the topic's page (again, even when it is shown), scrolls to `anchor` once it has loaded, and
    // brings the window to the front. A topic without its page does nothing at all.
    void show(HelpTopic topic, std::optional<QString> anchor = std::nullopt);

    QWidget* window() const { return window_.get(); }
    QTextBrowser* browser() const { return browser_; }
    const std::optional<QString>& pendingAnchor() const { return pendingAnchor_; }

signals:
    // The page has loaded and the pending anchor, if any, has been scrolled to.
    void pageReady();

private:
    void scrollToPendingAnchor();
    void saveGeometry();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Options options_;
    std::unique_ptr<QWidget> window_;
    QTextBrowser* browser_ = nullptr;
    // Owned by the window.
    OnScreenPlacement* placement_ = nullptr;
    bool placed_ = false;
    std::optional<QString> pendingAnchor_;
};

// How a view opens help; sharedHelp() shows it in the shared window.
using ShowHelp = std::function<void(HelpTopic, std::optional<QString>)>;
ShowHelp sharedHelp();

} // namespace manager
