#pragma once

// The content of the feedback window: the kind of feedback, an optional subject, a description, steps to
// reproduce for a bug report, whether recent log lines go along, one optional screenshot, and the hand-off
// to the user's e-mail program (or the clipboard where there is none). The report text is composed here:
// the user's texts, the system information, the recent-log section, the local daemon's diagnostics (fetched
// once when the form is first shown, when a daemon client was handed over) and a closing "Reply-To: " line.

#include "NvrLog/UI/FeedbackHelpers.hpp"
#include "NvrLog/UI/FeedbackReportView.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/Desktop/MailComposer.hpp"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace nvr {
// Only held here: its header brings Asio's task machinery, which must come before any Qt header.
class OldHttpService;
} // namespace nvr

namespace manager {

class ElidedLabel;

// The texts a report is composed of.
struct FeedbackDraft {
    nvr::FeedbackType feedbackType = nvr::FeedbackType::bugReport;
    std::string subject;
    std::string description;
    std::string stepsToReproduce;
    std::string daemonDiagnostics;
};

// The subject prefix of the type, then ": " and the subject unless it is empty (blanks count as a subject).
std::string composeFeedbackSubject(nvr::FeedbackType type, std::string_view subject);
// The sections that are present, joined by one blank line, without a line feed at the end: the description,
// the steps (bug reports only), the system information, the log section, the daemon's diagnostics, and
// "Reply-To: " with the support address. Nothing is trimmed; emptiness is tested on the texts as typed.
std::string composeFeedbackBody(const FeedbackDraft& draft, std::string_view systemInfoSummary,
                                const std::optional<std::string>& logSection);

// Whether `file` lies inside `directory`, comparing their canonical paths component by component (so
// "/tmpfoo/x" is not inside "/tmp"). The file's own last component is not resolved: a symbolic link there
// counts where it is, not where it points.
bool isInsideDirectory(const std::filesystem::path& file, const std::filesystem::path& directory);

// The desktop services a feedback form uses; the defaults are the system's.
struct FeedbackFormServices {
    platform::desktop::MailComposer* mail = nullptr;
    platform::desktop::Clipboard* clipboard = nullptr;
    platform::desktop::FilePanels* panels = nullptr;
    // The process's temporary directory, whose picked screenshots are removed after the hand-off; empty
    // means std::filesystem::temp_directory_path().
    std::filesystem::path temporaryDirectory;
    // Where re-encoded copies go; empty means the helper's per-user directory.
    std::filesystem::path attachmentDirectory;
};

class ManagerFeedbackView : public QWidget {
    Q_OBJECT
public:
    static constexpr int formMinimumWidth = 460;
    static constexpr int formMinimumHeight = 400;
    static constexpr std::string_view subjectPlaceholder = "Subject (optional)";
    static constexpr std::string_view descriptionTitle = "Description";
    static constexpr std::string_view stepsTitle = "Steps to Reproduce";
    static constexpr std::string_view includeLogsTitle = "Include recent logs";
    static constexpr std::string_view attachTitle = "Attach Screenshot\u2026";
    static constexpr std::string_view removeTitle = "Remove";
    static constexpr std::string_view systemInfoTitle = "System Info";
    static constexpr std::string_view copyTitle = "Copy to Clipboard";
    static constexpr std::string_view exportTitle = "View / Export\u2026";
    static constexpr std::string_view sendTitle = "Send Feedback";
    static constexpr std::string_view sendingTitle = "Opening Mail\u2026";
    static constexpr std::string_view noServiceWarning =
        "no daemon NVRService \u2014 diagnostics omitted from feedback";

    using Services = FeedbackFormServices;

    ManagerFeedbackView(std::string initialSubject, std::string initialDescription,
                        std::shared_ptr<nvr::OldHttpService> nvrService, QWidget* parent = nullptr,
                        Services services = {});
    ~ManagerFeedbackView() override;

    nvr::FeedbackType feedbackType() const { return draft_.feedbackType; }
    const std::string& subject() const { return draft_.subject; }
    const std::string& description() const { return draft_.description; }
    const std::string& stepsToReproduce() const { return draft_.stepsToReproduce; }
    bool includeLogs() const { return includeLogs_; }
    const std::optional<std::filesystem::path>& screenshotURL() const { return screenshotURL_; }
    bool isSending() const { return isSending_; }
    const std::string& daemonDiagnostics() const { return draft_.daemonDiagnostics; }
    bool showReport() const { return showReport_; }
    const std::shared_ptr<nvr::OldHttpService>& nvrService() const { return nvrService_; }
    // True once the diagnostics task has ended (also when it had nothing to fetch).
    bool diagnosticsFetched() const { return diagnosticsFetched_; }
    // The latest answer of the e-mail program check; none until the first one came.
    std::optional<bool> hasMailClient() const { return hasMailClient_; }
    // True while a check runs or another waits to run once it has answered.
    bool isCheckingMailClient() const { return mailCheckRunning_ || mailCheckAgain_; }

    std::string composedSubject() const;
    std::string composedBody() const;

    void sendFeedback();

    // What is on screen, for tests.
    QScrollArea* scrollArea() const { return scrollArea_; }
    QPushButton* typeSegment(nvr::FeedbackType type) const;
    QLineEdit* subjectField() const { return subjectField_; }
    QPlainTextEdit* descriptionEditor() const { return descriptionEditor_; }
    QWidget* stepsBlock() const { return stepsBlock_; }
    QPlainTextEdit* stepsEditor() const { return stepsEditor_; }
    QCheckBox* includeLogsToggle() const { return includeLogsToggle_; }
    QPushButton* attachButton() const { return attachButton_; }
    ElidedLabel* screenshotName() const { return screenshotName_; }
    QPushButton* removeButton() const { return removeButton_; }
    QToolButton* systemInfoDisclosure() const { return systemInfoDisclosure_; }
    QLabel* systemInfoText() const { return systemInfoText_; }
    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* sendButton() const { return sendButton_; }
    nvr::FeedbackReportView* reportSheet() const { return reportSheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    static asio::awaitable<void> fetchDaemonDiagnostics(QPointer<ManagerFeedbackView> self,
                                                        std::shared_ptr<nvr::OldHttpService> service);
    void attachScreenshot();
    void setShowReport(bool show);
    void renderTypeDependent();
    void renderScreenshotRow();
    void checkMailClient();
    void applyMailClient(bool hasMailClient);
    void renderMailButtons();
    platform::desktop::MailComposer& mailComposer() const;
    void renderButtons();
    std::filesystem::path temporaryDirectory() const;

    FeedbackDraft draft_;
    bool includeLogs_ = true;
    std::optional<std::filesystem::path> screenshotURL_;
    bool isSending_ = false;
    bool showReport_ = false;
    bool diagnosticsFetched_ = false;
    std::shared_ptr<nvr::OldHttpService> nvrService_;
    Services services_;
    bool diagnosticsStarted_ = false;
    std::optional<bool> hasMailClient_;
    bool mailCheckRunning_ = false;
    bool mailCheckAgain_ = false;
    bool sendWhenMailChecked_ = false;

    QScrollArea* scrollArea_ = nullptr;
    QButtonGroup* typeGroup_ = nullptr;
    QLineEdit* subjectField_ = nullptr;
    QPlainTextEdit* descriptionEditor_ = nullptr;
    QWidget* stepsBlock_ = nullptr;
    QPlainTextEdit* stepsEditor_ = nullptr;
    QCheckBox* includeLogsToggle_ = nullptr;
    QPushButton* attachButton_ = nullptr;
    ElidedLabel* screenshotName_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QToolButton* systemInfoDisclosure_ = nullptr;
    QLabel* systemInfoText_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPointer<nvr::FeedbackReportView> reportSheet_;
};

} // namespace manager
