// Before any Qt header: Asio's cancellation signal has a member named like Qt's "emit" keyword macro.
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Task.hpp"

#include "NvrNet/Service/OldHttpService.hpp"

#include "Vantorix_Manager/Feedback/ManagerFeedbackView.hpp"

#include "NvrLog/Logger.hpp"
#include "NvrLog/UI/FeedbackReportView.hpp"
#include "NvrLog/UI/SystemInfo.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>
#include <utility>

namespace manager {

namespace fs = std::filesystem;

namespace {

const nvr::Logger& feedbackLogger() {
    static const nvr::Logger logger = nvr::Logger::manager("FeedbackView");
    return logger;
}

const std::vector<std::string>& screenshotContentTypes() {
    static const std::vector<std::string> types{"image/png", "image/jpeg", "image/heic", "image/tiff"};
    return types;
}

QPlainTextEdit* borderedEditor(int minimumHeight, QWidget* parent) {
    auto* editor = new QPlainTextEdit(parent);
    editor->setMinimumHeight(minimumHeight);
    editor->setTabChangesFocus(true);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128, 128, 128, 77); }"));
    return editor;
}

QPushButton* linkButton(std::string_view title, QWidget* parent) {
    auto* button = new QPushButton(qs(title), parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 0; }"));
    button->setAutoDefault(false);
    return button;
}

std::string text(const QString& value) {
    return value.toStdString();
}

} // namespace

std::string composeFeedbackSubject(nvr::FeedbackType type, std::string_view subject) {
    std::string result(nvr::subjectPrefix(type));
    if (!subject.empty()) {
        result += ": ";
        result += subject;
    }
    return result;
}

std::string composeFeedbackBody(const FeedbackDraft& draft, std::string_view systemInfoSummary,
                                const std::optional<std::string>& logSection) {
    std::vector<std::string> sections;
    if (!draft.description.empty()) {
        sections.push_back("--- Description ---\n" + draft.description);
    }
    if (draft.feedbackType == nvr::FeedbackType::bugReport && !draft.stepsToReproduce.empty()) {
        sections.push_back("--- Steps to Reproduce ---\n" + draft.stepsToReproduce);
    }
    sections.push_back("--- System Info ---\n" + std::string(systemInfoSummary));
    if (logSection) {
        sections.push_back(*logSection);
    }
    if (!draft.daemonDiagnostics.empty()) {
        sections.push_back("--- Daemon NVR Diagnostics ---\n" + draft.daemonDiagnostics);
    }
    sections.push_back("Reply-To: " + std::string(nvr::supportEmail));

    std::string body;
    for (const auto& section : sections) {
        if (!body.empty()) {
            body += "\n\n";
        }
        body += section;
    }
    return body;
}

bool isInsideDirectory(const fs::path& file, const fs::path& directory) {
    const auto name = file.filename();
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    std::error_code error;
    const auto root = fs::canonical(directory, error);
    if (error) {
        return false;
    }
    const auto parent = fs::canonical(fs::absolute(file, error).parent_path(), error);
    if (error) {
        return false;
    }
    const auto resolved = parent / name;
    auto at = resolved.begin();
    for (const auto& component : root) {
        if (at == resolved.end() || *at != component) {
            return false;
        }
        ++at;
    }
    return at != resolved.end();
}

ManagerFeedbackView::ManagerFeedbackView(std::string initialSubject, std::string initialDescription,
                                         std::shared_ptr<nvr::OldHttpService> nvrService, QWidget* parent,
                                         Services services)
    : QWidget(parent), nvrService_(std::move(nvrService)), services_(std::move(services)) {
    draft_.subject = std::move(initialSubject);
    draft_.description = std::move(initialDescription);
    setMinimumSize(formMinimumWidth, formMinimumHeight);

    // Lower than its column needs (the editors at their least height, the system information open), the form
    // scrolls rather than draw its parts over each other; higher, the editors take the extra height.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->addWidget(scrollArea_);
    auto* content = new QWidget(scrollArea_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // The picker's "Type" label is hidden, as in a segmented control.
    auto* picker = new QHBoxLayout();
    picker->setSpacing(0);
    typeGroup_ = new QButtonGroup(this);
    typeGroup_->setExclusive(true);
    for (std::size_t i = 0; i < nvr::allFeedbackTypes.size(); ++i) {
        const auto type = nvr::allFeedbackTypes[i];
        auto* segment = new QPushButton(qs(nvr::rawValue(type)), this);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setChecked(type == draft_.feedbackType);
        typeGroup_->addButton(segment, static_cast<int>(i));
        picker->addWidget(segment, 1);
    }
    column->addLayout(picker);

    subjectField_ = new QLineEdit(QString::fromStdString(draft_.subject), this);
    subjectField_->setPlaceholderText(qs(subjectPlaceholder));
    column->addWidget(subjectField_);

    auto* descriptionBlock = new QVBoxLayout();
    descriptionBlock->setSpacing(4);
    auto* descriptionLabel = new QLabel(qs(descriptionTitle), this);
    descriptionLabel->setFont(headlineFont(descriptionLabel->font()));
    descriptionBlock->addWidget(descriptionLabel);
    descriptionEditor_ = borderedEditor(80, this);
    descriptionEditor_->setPlainText(QString::fromStdString(draft_.description));
    descriptionBlock->addWidget(descriptionEditor_, 1);
    column->addLayout(descriptionBlock, 1);

    stepsBlock_ = new QWidget(this);
    auto* stepsLayout = new QVBoxLayout(stepsBlock_);
    stepsLayout->setContentsMargins(0, 0, 0, 0);
    stepsLayout->setSpacing(4);
    auto* stepsLabel = new QLabel(qs(stepsTitle), stepsBlock_);
    stepsLabel->setFont(headlineFont(stepsLabel->font()));
    stepsLayout->addWidget(stepsLabel);
    stepsEditor_ = borderedEditor(60, stepsBlock_);
    stepsLayout->addWidget(stepsEditor_, 1);
    column->addWidget(stepsBlock_, 1);

    includeLogsToggle_ = new QCheckBox(qs(includeLogsTitle), this);
    includeLogsToggle_->setChecked(includeLogs_);
    column->addWidget(includeLogsToggle_);

    auto* screenshotRow = new QHBoxLayout();
    attachButton_ = linkButton(attachTitle, this);
    screenshotName_ = new ElidedLabel(this);
    screenshotName_->setObjectName(QStringLiteral("screenshotName"));
    removeButton_ = linkButton(removeTitle, this);
    screenshotRow->addWidget(attachButton_);
    screenshotRow->addWidget(screenshotName_, 1);
    screenshotRow->addWidget(removeButton_);
    screenshotRow->addStretch(0);
    column->addLayout(screenshotRow);

    auto* systemInfoBlock = new QVBoxLayout();
    systemInfoBlock->setSpacing(4);
    systemInfoDisclosure_ = new QToolButton(this);
    systemInfoDisclosure_->setText(qs(systemInfoTitle));
    systemInfoDisclosure_->setCheckable(true);
    systemInfoDisclosure_->setChecked(false);
    systemInfoDisclosure_->setAutoRaise(true);
    systemInfoDisclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    systemInfoDisclosure_->setArrowType(Qt::RightArrow);
    systemInfoText_ = new QLabel(this);
    systemInfoText_->setObjectName(QStringLiteral("systemInfoText"));
    systemInfoText_->setTextFormat(Qt::PlainText);
    systemInfoText_->setFont(monospacedFont(captionFont(font())));
    systemInfoText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    systemInfoText_->hide();
    systemInfoBlock->addWidget(systemInfoDisclosure_, 0, Qt::AlignLeft);
    systemInfoBlock->addWidget(systemInfoText_);
    column->addLayout(systemInfoBlock);

    column->addStretch(0);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    copyButton_ = new QPushButton(qs(copyTitle), this);
    copyButton_->setAutoDefault(false);
    exportButton_ = new QPushButton(qs(exportTitle), this);
    exportButton_->setAutoDefault(false);
    sendButton_ = new QPushButton(qs(sendTitle), this);
    sendButton_->setDefault(true);
    buttons->addWidget(copyButton_);
    buttons->addWidget(exportButton_);
    buttons->addWidget(sendButton_);
    column->addLayout(buttons);
    scrollArea_->setWidget(content);

    connect(typeGroup_, &QButtonGroup::idClicked, this, [this](int index) {
        draft_.feedbackType = nvr::allFeedbackTypes.at(static_cast<std::size_t>(index));
        renderTypeDependent();
    });
    connect(subjectField_, &QLineEdit::textChanged, this,
            [this](const QString& value) { draft_.subject = text(value); });
    connect(descriptionEditor_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.description = text(descriptionEditor_->toPlainText());
        renderButtons();
    });
    connect(stepsEditor_, &QPlainTextEdit::textChanged, this,
            [this] { draft_.stepsToReproduce = text(stepsEditor_->toPlainText()); });
    connect(includeLogsToggle_, &QCheckBox::toggled, this, [this](bool on) { includeLogs_ = on; });
    connect(attachButton_, &QPushButton::clicked, this, [this] { attachScreenshot(); });
    connect(removeButton_, &QPushButton::clicked, this, [this] {
        // The file itself is left alone.
        screenshotURL_.reset();
        renderScreenshotRow();
    });
    connect(systemInfoDisclosure_, &QToolButton::toggled, this, [this](bool expanded) {
        systemInfoDisclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        if (expanded) {
            systemInfoText_->setText(QString::fromStdString(nvr::SystemInfo::current().summary()));
        }
        systemInfoText_->setVisible(expanded);
    });
    connect(copyButton_, &QPushButton::clicked, this, [this] {
        nvr::copyFeedbackToClipboard(composedSubject(), composedBody(),
                                     services_.clipboard ? *services_.clipboard : platform::desktop::systemClipboard());
    });
    connect(exportButton_, &QPushButton::clicked, this, [this] { setShowReport(true); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendFeedback(); });

    // Until the e-mail program check answers, the row is the one of a desktop that has one.
    copyButton_->hide();
    exportButton_->hide();
    renderTypeDependent();
    renderScreenshotRow();
    renderMailButtons();
    renderButtons();
}

ManagerFeedbackView::~ManagerFeedbackView() = default;

QPushButton* ManagerFeedbackView::typeSegment(nvr::FeedbackType type) const {
    for (std::size_t i = 0; i < nvr::allFeedbackTypes.size(); ++i) {
        if (nvr::allFeedbackTypes[i] == type) {
            return qobject_cast<QPushButton*>(typeGroup_->button(static_cast<int>(i)));
        }
    }
    return nullptr;
}

std::string ManagerFeedbackView::composedSubject() const {
    return composeFeedbackSubject(draft_.feedbackType, draft_.subject);
}

std::string ManagerFeedbackView::composedBody() const {
    return composeFeedbackBody(draft_, nvr::SystemInfo::current().summary(),
                               nvr::buildFeedbackLogSection(includeLogs_, {}));
}

fs::path ManagerFeedbackView::temporaryDirectory() const {
    if (!services_.temporaryDirectory.empty()) {
        return services_.temporaryDirectory;
    }
    std::error_code error;
    auto dir = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : dir;
}

platform::desktop::MailComposer& ManagerFeedbackView::mailComposer() const {
    return services_.mail ? *services_.mail : platform::desktop::systemMailComposer();
}

void ManagerFeedbackView::sendFeedback() {
    if (!hasMailClient_) {
        // The first answer is still on its way; the report goes out as soon as it is known where to.
        sendWhenMailChecked_ = true;
        checkMailClient();
        return;
    }
    auto& composer = mailComposer();
    const auto subject = composedSubject();
    const auto body = composedBody();
    if (!*hasMailClient_) {
        nvr::copyFeedbackToClipboard(subject, body,
                                     services_.clipboard ? *services_.clipboard : platform::desktop::systemClipboard());
        return;
    }
    isSending_ = true;
    renderButtons();

    platform::desktop::MailMessage message;
    message.recipients = {qs(nvr::supportEmail)};
    message.subject = QString::fromStdString(subject);
    message.body = QString::fromStdString(body);
    if (screenshotURL_) {
        // Only a re-encoded copy is ever attached, never the picked file itself.
        nvr::ScreenshotEncodingOptions options;
        options.directory = services_.attachmentDirectory;
        if (auto copy = nvr::reencodeScreenshotForMail(*screenshotURL_, options)) {
            message.attachments.push_back(*copy);
        }
    }
    composer.compose(message);

    // A screenshot the system left in the temporary directory is not kept once it went out. The test is by
    // whole path components, so a sibling such as "/tmpfoo" never counts as inside "/tmp".
    if (screenshotURL_ && isInsideDirectory(*screenshotURL_, temporaryDirectory())) {
        std::error_code ignored;
        fs::remove(*screenshotURL_, ignored);
    }
    isSending_ = false;
    renderButtons();
}

void ManagerFeedbackView::attachScreenshot() {
    auto& panels = services_.panels ? *services_.panels : platform::desktop::systemFilePanels();
    screenshotURL_ = nvr::pickScreenshot(screenshotContentTypes(), panels);
    renderScreenshotRow();
}

void ManagerFeedbackView::setShowReport(bool show) {
    if (showReport_ == show) {
        return;
    }
    showReport_ = show;
    if (show) {
        auto* sheet = new nvr::FeedbackReportView(
            composedSubject(), composedBody(), [this] { setShowReport(false); }, this,
            services_.clipboard ? *services_.clipboard : platform::desktop::systemClipboard(),
            services_.panels ? *services_.panels : platform::desktop::systemFilePanels());
        reportSheet_ = sheet;
        // Closing the sheet any other way also clears the flag.
        connect(sheet, &QDialog::finished, this, [this] { setShowReport(false); });
        presentSheet(sheet);
    } else if (reportSheet_) {
        auto sheet = reportSheet_;
        reportSheet_ = nullptr;
        sheet->close();
    }
}

void ManagerFeedbackView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    renderMailButtons();
    if (!diagnosticsStarted_) {
        diagnosticsStarted_ = true;
        // Bound to the form through the guarded pointer: a form that went away gets nothing written into it.
        // The task is not cancelled from here: cancelling a task on the GUI thread's strand while it ends
        // can reach its freed cancellation state, and the request ends by itself within its time-out.
        platform::spawn(platform::MainThread::executor(),
                        fetchDaemonDiagnostics(QPointer<ManagerFeedbackView>(this), nvrService_))
            .detach();
    }
}

bool ManagerFeedbackView::event(QEvent* event) {
    // An e-mail program installed or removed meanwhile changes the button row the next time it is looked at.
    // Qt sends WindowActivate to every visible widget of a window that becomes active, however it became
    // active (the window manager, activateWindow(), QApplication::setActiveWindow()), so the form hears of it
    // wherever it is placed; ActivationChange reaches only the window itself, which the form rarely is.
    if (event->type() == QEvent::WindowActivate) {
        renderMailButtons();
    }
    return QWidget::event(event);
}

asio::awaitable<void> ManagerFeedbackView::fetchDaemonDiagnostics(QPointer<ManagerFeedbackView> self,
                                                                  std::shared_ptr<nvr::OldHttpService> service) {
    if (!service) {
        feedbackLogger().w(noServiceWarning);
        if (self) {
            self->diagnosticsFetched_ = true;
        }
        co_return;
    }
    std::optional<std::string> diagnostics;
    try {
        diagnostics = co_await service->fetchSystemDiagnostics();
    } catch (...) {
        // A failed fetch only leaves the section out of the report.
    }
    if (!self) {
        co_return;
    }
    self->draft_.daemonDiagnostics = diagnostics.value_or(std::string());
    self->diagnosticsFetched_ = true;
}

void ManagerFeedbackView::renderTypeDependent() {
    // Steps typed earlier stay in the editor while hidden; they reach the report only for a bug report.
    stepsBlock_->setVisible(draft_.feedbackType == nvr::FeedbackType::bugReport);
}

void ManagerFeedbackView::renderScreenshotRow() {
    attachButton_->setVisible(!screenshotURL_);
    screenshotName_->setVisible(screenshotURL_.has_value());
    removeButton_->setVisible(screenshotURL_.has_value());
    screenshotName_->setFullText(screenshotURL_ ? QFile::decodeName(screenshotURL_->filename().c_str()) : QString());
}

// Asking for the e-mail program runs a query program, which may take seconds: done when the form is built,
// shown or activated (not on every keystroke), and answered later without holding up the window.
void ManagerFeedbackView::renderMailButtons() {
    checkMailClient();
}

void ManagerFeedbackView::checkMailClient() {
    // One check at a time: one asked for meanwhile runs after the running one has answered, so the answers
    // come in the order they were asked for and an earlier one never replaces a later one.
    if (mailCheckRunning_) {
        mailCheckAgain_ = true;
        return;
    }
    mailCheckRunning_ = true;
    mailComposer().checkCanCompose(this, [this](bool hasMailClient) {
        mailCheckRunning_ = false;
        applyMailClient(hasMailClient);
        if (std::exchange(mailCheckAgain_, false)) {
            checkMailClient();
        }
    });
}

void ManagerFeedbackView::applyMailClient(bool hasMailClient) {
    hasMailClient_ = hasMailClient;
    copyButton_->setVisible(!hasMailClient);
    exportButton_->setVisible(!hasMailClient);
    if (std::exchange(sendWhenMailChecked_, false)) {
        sendFeedback();
    }
}

void ManagerFeedbackView::renderButtons() {
    sendButton_->setText(qs(isSending_ ? sendingTitle : sendTitle));
    sendButton_->setEnabled(!draft_.description.empty() && !isSending_);
}

} // namespace manager
