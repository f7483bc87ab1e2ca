#pragma once

// The sheet that would hand an invite to another person's Manager: the link as a QR code and as text, its
// one-time code and its expiry. Invites are no longer minted here: once shown, its load task reports that
// the Remote Access settings of the viewer app took over, so the sheet ends in its error state.
//
// Presenting it (the detail view, while its showInvite flag is set):
//   auto* sheet = new GenerateInviteSheet({[&] { return showInvite; }, [&](bool v) { setShowInvite(v); }}, this);
//   sheet->setHelpAction([] { /* help window, topic storageServers, anchor "invites" */ });
//   presentSheet(sheet);
// "Done", Escape and the window's close button close it and clear the flag.

#include "NvrStorageDaemon/InviteLink.hpp"
#include "Platform/Desktop/Clipboard.hpp"
#include "Platform/Time/Date.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace manager {

class GenerateInviteSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int sheetHeight = 540;
    static constexpr std::string_view title = "Invite to Storage Server";
    static constexpr std::string_view helpTooltip = "Storage Servers Help";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view mintingText = "Minting invite\u2026";
    static constexpr std::string_view noInviteTitle = "No invite";
    static constexpr std::string_view deepLinkCaption = "Deep link";
    static constexpr std::string_view copyLinkTooltip = "Copy link";
    static constexpr std::string_view codeCaption = "Code:";
    static constexpr std::string_view expiresPrefix = "expires ";
    static constexpr std::string_view shareText =
        "Share this link with the person you want to give access. They'll paste it into their Vantorix Manager's "
        "Add Storage Server sheet. The invite is single-use and expires in about 1 hour.";
    static constexpr std::string_view inviteFlowReplaced = inviteFlowReplacedText;
    static constexpr int qrSide = 220;

    struct LoadState {
        enum class Kind { idle, loading, ready, error };
        Kind kind = Kind::idle;
        std::string message; // error only

        static LoadState idle() { return {}; }
        static LoadState loading() { return {Kind::loading, {}}; }
        static LoadState ready() { return {Kind::ready, {}}; }
        static LoadState error(std::string message) { return {Kind::error, std::move(message)}; }
        bool operator==(const LoadState&) const = default;
    };

    explicit GenerateInviteSheet(PresentationBinding isPresented, QWidget* parent = nullptr,
                                 platform::desktop::Clipboard& clipboard = platform::desktop::systemClipboard());
    ~GenerateInviteSheet() override;

    // What the help button does: the presenter opens the help window on the invites section.
    void setHelpAction(std::function<void()> action) { helpAction_ = std::move(action); }

    const LoadState& loadState() const { return loadState_; }
    const std::optional<nvr::InviteLink>& link() const { return link_; }
    const std::optional<platform::Date>& expiresAt() const { return expiresAt_; }
    bool isPresented() const;

    // Test seam: the three view states at once (nothing in the program fills the invite screens).
    void setStateForTesting(LoadState state, std::optional<nvr::InviteLink> link,
                            std::optional<platform::Date> expiresAt);

    // What is on screen, for tests.
    QWidget* progressPage() const { return progressPage_; }
    ContentUnavailableView* placeholder() const { return placeholder_; }
    QWidget* invitePage() const { return invitePage_; }
    QWidget* currentPage() const;
    QLabel* qrImage() const { return qrImage_; }
    ElidedLabel* linkText() const { return linkText_; }
    QLabel* codeText() const { return codeText_; }
    QLabel* expiryText() const { return expiryText_; }
    QToolButton* copyButton() const { return copyButton_; }
    QToolButton* helpButton() const { return helpButton_; }
    QPushButton* doneButton() const { return doneButton_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    static asio::awaitable<void> load(QPointer<GenerateInviteSheet> self);
    void render();
    void renderExpiry();
    void copyLink();

    PresentationBinding isPresented_;
    platform::desktop::Clipboard& clipboard_;
    std::function<void()> helpAction_;
    LoadState loadState_;
    std::optional<nvr::InviteLink> link_;
    std::optional<platform::Date> expiresAt_;
    bool loadStarted_ = false;

    QStackedWidget* body_ = nullptr;
    QWidget* progressPage_ = nullptr;
    ContentUnavailableView* placeholder_ = nullptr;
    QWidget* invitePage_ = nullptr;
    QLabel* qrImage_ = nullptr;
    ElidedLabel* linkText_ = nullptr;
    QLabel* codeText_ = nullptr;
    QLabel* expiryText_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QTimer* expiryTimer_ = nullptr;
};

} // namespace manager
