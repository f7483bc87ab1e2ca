#pragma once

#include "Platform/Desktop/Clipboard.hpp"
#include "Platform/Desktop/FilePanels.hpp"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nvr {

// A finished feedback report, shown read-only with Copy, Save and Done. The report text is
// "Subject: " + subject + two line feeds + body. Done (also Return) only calls onDone; the caller closes
// or deletes the dialog.
class FeedbackReportView : public QDialog {
    Q_OBJECT
public:
    FeedbackReportView(std::string subject, std::string reportBody, std::function<void()> onDone,
                       QWidget* parent = nullptr,
                       platform::desktop::Clipboard& clipboard = platform::desktop::systemClipboard(),
                       platform::desktop::FilePanels& panels = platform::desktop::systemFilePanels());

    const std::string& subject() const { return subject_; }
    const std::string& reportBody() const { return reportBody_; }
    bool didCopy() const { return didCopy_; }
    const std::optional<std::filesystem::path>& savedURL() const { return savedURL_; }

    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* doneButton() const { return doneButton_; }
    QLabel* savedCaption() const { return savedCaption_; }
    QPlainTextEdit* reportTextView() const { return text_; }

private:
    void copyReport();
    void saveReport();

    std::string subject_;
    std::string reportBody_;
    std::function<void()> onDone_;
    platform::desktop::Clipboard& clipboard_;
    platform::desktop::FilePanels& panels_;
    bool didCopy_ = false;
    std::optional<std::filesystem::path> savedURL_;

    QPlainTextEdit* text_ = nullptr;
    QLabel* savedCaption_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

} // namespace nvr
