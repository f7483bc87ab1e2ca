#pragma once

// The application's one feedback window. Each time it is opened while it is not on screen (never shown,
// closed, or minimized) it gets a new feedback form, which receives the daemon client the controller holds
// at that moment. Closing the window only hides it; its frame is kept in the settings under
// "ManagerFeedbackWindow" and restored, never below the minimum size. A window without a kept frame opens
// centred over the active window (or the screen); every time it comes up, its frame, title bar included, is
// moved entirely onto the available area of its screen. Until the window manager has framed it, the frame is
// taken to be like that of the application's other windows.
//
// The toolbar's "Send Feedback" hands over the environment's client first:
//   auto& feedback = ManagerFeedbackWindowController::shared();
//   feedback.setNvrService(env.daemonNVRService());
//   feedback.show();
// the Help menu's "Send Feedback…" only calls show().

#include "Vantorix_Manager/Feedback/ManagerFeedbackView.hpp"
#include "Vantorix_Manager/Views/WindowPlacement.hpp"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace manager {

struct FeedbackWindowOptions {
    // The settings file that keeps the frame; empty means the application's own settings.
    QString settingsFile;
    FeedbackFormServices services;
};

class ManagerFeedbackWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view windowTitle = "Send Feedback";
    static constexpr std::string_view frameAutosaveName = "ManagerFeedbackWindow";
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 500;
    static constexpr int minimumWidth = 460;
    static constexpr int minimumHeight = 400;

    using Options = FeedbackWindowOptions;

    // The process's controller, made on first use (the application must exist) and kept until the application's
    // event loop ends.
    static ManagerFeedbackWindowController& shared();

    explicit ManagerFeedbackWindowController(Options options = {}, QObject* parent = nullptr);
    ~ManagerFeedbackWindowController() override;

    // The client the next new form receives. Only the toolbar button changes it.
    const std::shared_ptr<nvr::OldHttpService>& nvrService() const { return nvrService_; }
    void setNvrService(std::shared_ptr<nvr::OldHttpService> service) { nvrService_ = std::move(service); }

    // Brings the window forward; when it is not on screen, with a new form first.
    void show();
    // The same, except that a new form starts with these texts and without any daemon client.
    void showPrefilled(std::string subject, std::string description);

    QWidget* window() const { return window_.get(); }
    ManagerFeedbackView* form() const { return form_; }
    // On screen: shown and not minimized (a minimized window still counts as visible to Qt).
    bool isWindowOnScreen() const;

private:
    void present(std::string subject, std::string description, std::shared_ptr<nvr::OldHttpService> service);
    void saveFrame() const;
    std::optional<QRect> storedFrame() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    Options options_;
    std::shared_ptr<nvr::OldHttpService> nvrService_;
    std::unique_ptr<QWidget> window_;
    QPointer<ManagerFeedbackView> form_;
    // Owned by the window.
    OnScreenPlacement* placement_ = nullptr;
    bool placed_ = false;
};

} // namespace manager
