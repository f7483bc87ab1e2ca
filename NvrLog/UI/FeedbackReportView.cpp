/*
 * Shows a finished feedback report in a read-only dialog and carries out its Copy and Save
 * actions. The constructor builds the widgets and connects each button to a lambda. Copy goes
 * through copyFeedbackToClipboard, and Save goes through saveFeedbackReportToFile, which asks for
 * a location through the injected FilePanels and writes with QSaveFile. Both actions rebuild the
 * text from subject_ and reportBody_ with feedbackReportText, so what is shown, copied and saved
 * is the same. Callers can read didCopy_ and savedURL_ afterwards; Done only forwards to onDone_.
 */
#include "NvrLog/UI/ViewLogging.hpp"

#include "NvrLog/UI/FeedbackHelpers.hpp"
#include "NvrLog/UI/FeedbackReportView.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace nvr {

namespace {

// Built once, on first use, as a function-local static, and then shared by every log call in this
// file.
const Logger& reportViewLogger() {
    static const Logger logger = sharedViewLogger("FeedbackReportView");
    return logger;
}

} // namespace

std::optional<std::filesystem::path> saveFeedbackReportToFile(std::string_view text, std::string_view suggestedName,
                                                              platform::desktop::FilePanels& panels) {
    platform::desktop::SavePanelOptions options;
    options.message = QStringLiteral("Save your feedback report as a text file");
    options.suggestedName = QString::fromUtf8(suggestedName.data(), static_cast<qsizetype>(suggestedName.size()));
    options.mimeTypes = {QStringLiteral("text/plain")};
    auto url = panels.chooseSaveLocation(options);
    // A cancelled panel and an empty path are both treated as saving nothing: no file is touched
    // and nothing is logged.
    if (!url || url->empty()) {
        return std::nullopt;
    }

    // QSaveFile writes a temporary file beside the target and renames it over the target on commit, so an
    // existing report is never left half-written; it never falls back to writing in place.
    QSaveFile file(QFile::decodeName(url->c_str()));
    file.setDirectWriteFallback(false);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        auto written = file.write(text.data(), static_cast<qint64>(text.size()));
        // A short write counts as a failure, so a partly written temporary file is never
        // committed.
        ok = written == static_cast<qint64>(text.size());
    }
    // Read here so that a failed open or write keeps its own reason; on the success path the
    // commit's reason replaces it.
    QString error = file.errorString();
    if (ok) {
        ok = file.commit();
        error = file.errorString();
    } else {
        // Marks the write as abandoned, so the temporary file is discarded instead of renamed over
        // the target.
        file.cancelWriting();
    }
    if (!ok) {
        reportViewLogger().e("failed to write feedback report to " + url->string() + ": " + error.toStdString(),
                             __FILE__, "saveFeedbackReportToFile(text:suggestedName:)", __LINE__);
        return std::nullopt;
    }
    return url;
}

FeedbackReportView::FeedbackReportView(std::string subject, std::string reportBody, std::function<void()> onDone,
                                       QWidget* parent, platform::desktop::Clipboard& clipboard,
                                       platform::desktop::FilePanels& panels)
    : QDialog(parent), subject_(std::move(subject)), reportBody_(std::move(reportBody)), onDone_(std::move(onDone)),
      clipboard_(clipboard), panels_(panels) {
    setWindowTitle(tr("Feedback Report"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(tr("Feedback Report"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("reportText"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setMinimumSize(480, 360);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->document()->setDocumentMargin(8);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128, 128, 128, 77); }"));
    // The report is shown as written, never translated.
    text_->setPlainText(QString::fromStdString(feedbackReportText(subject_, reportBody_)));
    layout->addWidget(text_, 1);

    savedCaption_ = new QLabel(this);
    savedCaption_->setObjectName(QStringLiteral("savedCaption"));
    QFont caption = savedCaption_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    savedCaption_->setFont(caption);
    savedCaption_->setForegroundRole(QPalette::PlaceholderText);
    // Stays hidden until a save succeeds; saveReport then fills in the file name and shows it.
    savedCaption_->setVisible(false);
    layout->addWidget(savedCaption_);

    auto* row = new QHBoxLayout();
    copyButton_ = new QPushButton(tr("Copy to Clipboard"), this);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    saveButton_ = new QPushButton(tr("Save as Text File\u2026"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    doneButton_ = new QPushButton(tr("Done"), this);
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    // Return means Done wherever the focus is, so the other buttons never take over the default.
    copyButton_->setAutoDefault(false);
    saveButton_->setAutoDefault(false);
    doneButton_->setAutoDefault(true);
    doneButton_->setDefault(true);
    row->addWidget(copyButton_);
    row->addWidget(saveButton_);
    row->addStretch(1);
    row->addWidget(doneButton_);
    layout->addLayout(row);

    connect(copyButton_, &QPushButton::clicked, this, [this] { copyReport(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveReport(); });
    connect(doneButton_, &QPushButton::clicked, this, [this] {
        // onDone may be empty; the button then does nothing, and the dialog is not closed here
        // either way.
        if (onDone_) {
            onDone_();
        }
    });
}

void FeedbackReportView::copyReport() {
    copyFeedbackToClipboard(subject_, reportBody_, clipboard_);
    // The flag and the new label are never reset, so later copies leave both as they are.
    didCopy_ = true;
    copyButton_->setText(tr("Copied!"));
}

void FeedbackReportView::saveReport() {
    // The text is rebuilt rather than read back from the text view, so the file matches what Copy
    // puts on the clipboard.
    auto url = saveFeedbackReportToFile(feedbackReportText(subject_, reportBody_), "feedback-report.txt", panels_);
    if (!url) {
        // On cancel or failure, any earlier savedURL_ and caption stay as they were.
        return;
    }
    savedURL_ = url;
    // Only the file name is shown, not its directory.
    savedCaption_->setText(tr("Saved to ") + QFile::decodeName(url->filename().c_str()));
    savedCaption_->setVisible(true);
}

} // namespace nvr
