#pragma once

// A window-modal sheet that tells the user how to give the Storage Server daemon Full Disk Access: why, four
// steps with the folder that holds the daemon's program, a button that asks the desktop to open the settings
// page, and "Done". It keeps no state: it reads and writes the presenter's flag, and every way of closing it
// (Done, Return, Escape, the window's close button) sets that flag to false.

#include "Platform/Desktop/UrlOpener.hpp"

#include <QDialog>
#include <QFrame>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QTextEdit;

namespace nvr {

class FDAGuidanceView : public QDialog {
    Q_OBJECT
public:
    static constexpr std::string_view title = "Allow Full Disk Access";
    static constexpr std::string_view explanation =
        "Storage Server reads and writes camera video files. macOS requires Full Disk Access — without this "
        "permission the daemon cannot record or serve video.";
    static constexpr std::string_view stepsHeading = "Steps";
    static constexpr std::string_view step1 = "1. Click **Open System Settings** below.";
    static constexpr std::string_view step2 =
        "2. In **Privacy & Security → Full Disk Access**, find **Vantorix Storage Server** and toggle it **on**.";
    static constexpr std::string_view step3 =
        "3. If it is not listed: open a Finder window, choose **Go → Go to Folder** (⌘⇧G), and paste:";
    static constexpr std::string_view folderPath = "/Library/Application Support/Vantorix/Fennrec/5/bin";
    static constexpr std::string_view step4 =
        "4. Drag **Vantorix Storage Server** from that Finder window into the Full Disk Access list, then toggle "
        "it **on**.";
    static constexpr std::string_view settingsButtonTitle = "Open System Settings";
    static constexpr std::string_view settingsLink =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    static constexpr std::string_view closingButtonTitle = "Done";
    static constexpr int minimumSheetWidth = 480;
    static constexpr int idealSheetWidth = 520;

    // The presenter's flag: read through `get`, written through `set`.
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    explicit FDAGuidanceView(Binding isPresented, QWidget* parent = nullptr,
                             platform::desktop::UrlOpener& opener = platform::desktop::systemUrlOpener());

    bool isPresented() const;
    void setIsPresented(bool value);

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* explanationLabel() const { return explanationLabel_; }
    const std::vector<QLabel*>& stepLabels() const { return stepLabels_; }
    QTextEdit* folderPathBox() const { return folderPathBox_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* doneButton() const { return doneButton_; }

    void done(int result) override;

    // A step text as rich text: "&", "<" and ">" escaped, each pair of "**" around a bold span.
    static QString richText(std::string_view markdown);

private:
    void openSettings();

    Binding isPresented_;
    platform::desktop::UrlOpener& opener_;
    QLabel* titleLabel_ = nullptr;
    QLabel* explanationLabel_ = nullptr;
    std::vector<QLabel*> stepLabels_;
    QTextEdit* folderPathBox_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

// A rounded, lightly tinted box behind the folder path.
class TintedBox : public QFrame {
    Q_OBJECT
public:
    explicit TintedBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nvr
