#pragma once

// The sheet in which the user pastes an invite link from another computer's Storage Server. It previews
// what the link carries and offers "Connect"; redeeming invites is no longer offered, so "Connect" ends in a
// red text that points to the Remote Access settings of the viewer app. Nothing is sent or stored.
//
// Presenting it (the sidebar, while its showAdd flag is set):
//   auto* sheet = new AddRemoteSSSheet({[&] { return showAdd; }, [&](bool v) { setShowAdd(v); }}, this);
//   sheet->setHelpAction([] { /* help window, topic storageServers, anchor "invites" */ });
//   presentSheet(sheet);
// "Cancel", Escape and the window's close button close it and clear the flag.

#include "NvrStorageDaemon/InviteLink.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QDialog>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace platform {
class EventLoopGroup;
}

namespace manager {

class AddRemoteSSSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 460;
    static constexpr std::string_view title = "Add Storage Server";
    static constexpr std::string_view helpTooltip = "Storage Servers Help";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view connectTitle = "Connect";
    static constexpr std::string_view instructions =
        "Paste an invite link from the Mac that's running the Storage Server you want to connect to.";
    static constexpr std::string_view linkCaption = "Invite link";
    static constexpr std::string_view placeholderText = "vtss://invite?host=\u2026&port=\u2026&fp=\u2026&code=\u2026";
    static constexpr std::string_view previewTitle = "Preview";
    static constexpr std::string_view connectingText = "Connecting\u2026";
    static constexpr std::string_view connectedPrefix = "Connected to ";
    static constexpr std::string_view invalidLinkText = "That doesn't look like a valid invite link.";
    static constexpr int previewLabelWidth = 100;
    static constexpr int maximumFieldLines = 3;

    struct RedeemState {
        enum class Kind { idle, redeeming, done, error, parseError };
        Kind kind = Kind::idle;
        std::string text; // done: the server's name; error, parseError: the message

        static RedeemState idle() { return {}; }
        static RedeemState redeeming() { return {Kind::redeeming, {}}; }
        static RedeemState done(std::string name) { return {Kind::done, std::move(name)}; }
        static RedeemState error(std::string message) { return {Kind::error, std::move(message)}; }
        static RedeemState parseError(std::string message) { return {Kind::parseError, std::move(message)}; }
        bool operator==(const RedeemState&) const = default;
    };

    // `group` runs the redeem step; null means the process-wide group.
    explicit AddRemoteSSSheet(PresentationBinding isPresented, QWidget* parent = nullptr,
                              platform::EventLoopGroup* group = nullptr);
    ~AddRemoteSSSheet() override;

    void setHelpAction(std::function<void()> action) { helpAction_ = std::move(action); }

    const QString& pasted() const { return pasted_; }
    const RedeemState& state() const { return state_; }
    // The link in the field, read exactly as typed (no blanks or line breaks trimmed); none when it is not a
    // valid invite link.
    std::optional<nvr::InviteLink> parsedLink() const;
    bool isPresented() const;

    // The red text for a failed redeem.
    static std::string redeemErrorText(std::exception_ptr error);

    // What is on screen, for tests.
    QPlainTextEdit* linkField() const { return field_; }
    QGroupBox* previewBox() const { return preview_; }
    ElidedLabel* hostValue() const { return hostValue_; }
    ElidedLabel* fingerprintValue() const { return fingerprintValue_; }
    ElidedLabel* nameValue() const { return nameValue_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QWidget* statusRow() const { return statusRow_; }
    QLabel* statusText() const { return statusText_; }
    QProgressBar* statusSpinner() const { return statusSpinner_; }
    QPushButton* connectButton() const { return connectButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QToolButton* helpButton() const { return helpButton_; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pastedChanged();
    void connectPressed();
    void setState(RedeemState state);
    void render();
    void fitField();
    // The "Connect" task: on the main thread, not tied to the sheet, which it may outlive.
    static asio::awaitable<void> redeem(QPointer<AddRemoteSSSheet> self, platform::EventLoopGroup* group);

    PresentationBinding isPresented_;
    platform::EventLoopGroup* group_;
    std::function<void()> helpAction_;
    QString pasted_;
    RedeemState state_;

    QPlainTextEdit* field_ = nullptr;
    QGroupBox* preview_ = nullptr;
    ElidedLabel* hostValue_ = nullptr;
    ElidedLabel* fingerprintValue_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    ElidedLabel* nameValue_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    QProgressBar* statusSpinner_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
};

} // namespace manager
