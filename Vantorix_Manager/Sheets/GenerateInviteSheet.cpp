// Before any Qt header: Asio's cancellation signal has a member named like Qt's "emit" keyword macro.
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Task.hpp"

#include "Vantorix_Manager/Sheets/GenerateInviteSheet.hpp"

#include "NvrLog/UI/QRCode.hpp"
#include "Platform/Text/DisplayFormat.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace manager {

namespace {

// The relative expiry is redrawn this often while it is on screen.
constexpr int expiryRefreshMs = 1000;

// Makes a plain-text, secondary-styled label in the caller's font. It is used for the link and
// code captions, the share text and the expiry text.
QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    makeSecondary(label);
    return label;
}

} // namespace

GenerateInviteSheet::GenerateInviteSheet(PresentationBinding isPresented, QWidget* parent,
                                         platform::desktop::Clipboard& clipboard)
    : QDialog(parent), isPresented_(std::move(isPresented)), clipboard_(clipboard) {
    auto* column = setUpSheet(this, qs(title), sheetWidth, sheetHeight);
    // Done answers Escape (QDialog's reject), never Return.
    doneButton_ = new QPushButton(qs(doneTitle), this);
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    // Done is handed to the header, which places it. Its click rejects, and done() clears the
    // flag.
    helpButton_ = addSheetHeader(this, column, qs(title), qs(helpTooltip), doneButton_);

    // render shows exactly one of three pages in this stack: progress, placeholder or invite.
    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    // The progress page is shown while the load state is idle or loading.
    progressPage_ = new QWidget(body_);
    auto* progressColumn = new QVBoxLayout(progressPage_);
    progressColumn->addStretch(1);
    auto* spinner = new QProgressBar(progressPage_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    progressColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* minting = new QLabel(qs(mintingText), progressPage_);
    minting->setObjectName(QStringLiteral("mintingLabel"));
    progressColumn->addWidget(minting, 0, Qt::AlignHCenter);
    progressColumn->addStretch(1);
    body_->addWidget(progressPage_);

    // The placeholder carries either the load error text or the "No invite" notice.
    placeholder_ = new ContentUnavailableView(body_);
    body_->addWidget(placeholder_);

    invitePage_ = new QWidget(body_);
    auto* invite = new QVBoxLayout(invitePage_);
    invite->setContentsMargins(0, 0, 0, 0);
    invite->setSpacing(16);

    qrImage_ = new QLabel(invitePage_);
    qrImage_->setObjectName(QStringLiteral("qrImage"));
    qrImage_->setFixedSize(qrSide, qrSide);
    // The code's modules stay sharp: the picture is scaled without smoothing before it is shown.
    qrImage_->setScaledContents(false);
    invite->addWidget(qrImage_, 0, Qt::AlignHCenter);

    auto* linkBlock = new QVBoxLayout();
    linkBlock->setSpacing(4);
    QFont caption = captionFont(font());
    caption.setWeight(QFont::Medium);
    linkBlock->addWidget(secondaryLabel(qs(deepLinkCaption), caption, invitePage_));
    auto* linkRow = new QHBoxLayout();
    linkText_ = new ElidedLabel(invitePage_);
    linkText_->setObjectName(QStringLiteral("linkText"));
    linkText_->setFont(monospacedFont(calloutFont(font())));
    linkRow->addWidget(linkText_, 1);
    copyButton_ = new QToolButton(invitePage_);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    copyButton_->setIcon(copySymbol());
    copyButton_->setAutoRaise(true);
    copyButton_->setToolTip(qs(copyLinkTooltip));
    linkRow->addWidget(copyButton_);
    linkBlock->addLayout(linkRow);
    invite->addLayout(linkBlock);

    auto* codeRow = new QHBoxLayout();
    codeRow->addWidget(secondaryLabel(qs(codeCaption), calloutFont(font()), invitePage_));
    codeText_ = new QLabel(invitePage_);
    codeText_->setObjectName(QStringLiteral("codeText"));
    codeText_->setTextFormat(Qt::PlainText);
    codeText_->setFont(monospacedFont(calloutFont(font())));
    codeText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeRow->addWidget(codeText_);
    codeRow->addStretch(1);
    // Starts empty; renderExpiry either fills it or hides it.
    expiryText_ = secondaryLabel({}, captionFont(font()), invitePage_);
    expiryText_->setObjectName(QStringLiteral("expiryText"));
    codeRow->addWidget(expiryText_);
    invite->addLayout(codeRow);

    auto* share = secondaryLabel(qs(shareText), calloutFont(font()), invitePage_);
    share->setWordWrap(true);
    invite->addWidget(share);
    invite->addStretch(1);
    body_->addWidget(invitePage_);

    // render stops the timer each time and starts it only on the invite page with an expiry, so it
    // ticks just while a countdown is visible.
    expiryTimer_ = new QTimer(this);
    expiryTimer_->setInterval(expiryRefreshMs);
    connect(expiryTimer_, &QTimer::timeout, this, [this] { renderExpiry(); });

    connect(helpButton_, &QToolButton::clicked, this, [this] {
        if (helpAction_) {
            helpAction_();
        }
    });
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyLink(); });

    // The first render runs in the idle state, so the progress page shows until load runs.
    render();
}

GenerateInviteSheet::~GenerateInviteSheet() = default;

bool GenerateInviteSheet::isPresented() const {
    return isPresented_.get && isPresented_.get();
}

void GenerateInviteSheet::done(int result) {
    if (isPresented_.set) {
        isPresented_.set(false);
    }
    QDialog::done(result);
}

void GenerateInviteSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // loadStarted_ starts the load only on the first show; hiding and showing the sheet again does
    // not repeat it.
    if (!loadStarted_) {
        loadStarted_ = true;
        // Bound to the sheet through the guarded pointer: it awaits nothing, so there is nothing to cancel,
        // and a sheet gone before it runs is left alone.
        platform::spawn(platform::MainThread::executor(), load(QPointer<GenerateInviteSheet>(this))).detach();
    }
}

// Minting invites moved to the viewer app's Remote Access settings; nothing is requested.
asio::awaitable<void> GenerateInviteSheet::load(QPointer<GenerateInviteSheet> self) {
    if (self) {
        // The error state is set at once, so the sheet moves straight from the progress page to
        // the placeholder carrying the replacement text.
        self->loadState_ = LoadState::error(std::string(inviteFlowReplaced));
        self->render();
    }
    co_return;
}

// Sets all three inputs before a single render, so the page reflects them together.
void GenerateInviteSheet::setStateForTesting(LoadState state, std::optional<nvr::InviteLink> link,
                                             std::optional<platform::Date> expiresAt) {
    loadState_ = std::move(state);
    link_ = std::move(link);
    expiresAt_ = expiresAt;
    render();
}

QWidget* GenerateInviteSheet::currentPage() const {
    return body_->currentWidget();
}

void GenerateInviteSheet::render() {
    // Stopping first means leaving the invite page never leaves the timer ticking. Only the ready
    // state falls through to the link checks below.
    expiryTimer_->stop();
    switch (loadState_.kind) {
    case LoadState::Kind::idle:
    case LoadState::Kind::loading:
        body_->setCurrentWidget(progressPage_);
        return;
    case LoadState::Kind::error:
        // The error text is shown as it came, never translated.
        placeholder_->setContent(warningSymbol(), QString::fromStdString(loadState_.message));
        body_->setCurrentWidget(placeholder_);
        return;
    case LoadState::Kind::ready:
        break;
    }
    // Ready without a link shows the "No invite" placeholder instead of an empty invite page.
    if (!link_) {
        placeholder_->setContent(helpSymbol(), qs(noInviteTitle));
        body_->setCurrentWidget(placeholder_);
        return;
    }
    const auto text = link_->encode();
    // When no image comes back, the picture is cleared and hidden, while the link text and code
    // below still show.
    if (auto qr = nvr::QRCode::image(text, "M", nvr::QRCode::defaultScale)) {
        qrImage_->setPixmap(qr->scaled(qrSide, qrSide, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        qrImage_->show();
    } else {
        qrImage_->clear();
        qrImage_->hide();
    }
    linkText_->setFullText(QString::fromStdString(text));
    codeText_->setText(QString::fromStdString(link_->code()));
    // renderExpiry runs once right away, so the text is present before the first tick.
    renderExpiry();
    if (expiresAt_) {
        expiryTimer_->start();
    }
    body_->setCurrentWidget(invitePage_);
}

void GenerateInviteSheet::renderExpiry() {
    if (!expiresAt_) {
        expiryText_->clear();
        expiryText_->hide();
        return;
    }
    // The relative text is recomputed from the current time on each tick, so it counts down while
    // shown.
    expiryText_->setText(qs(expiresPrefix) + QString::fromStdString(platform::formatRelativeTimeFromNow(*expiresAt_)));
    expiryText_->show();
}

void GenerateInviteSheet::copyLink() {
    // Copies the same encoded text that the link label and QR code show; without a link it does
    // nothing.
    if (link_) {
        clipboard_.setText(QString::fromStdString(link_->encode()));
    }
}

} // namespace manager
