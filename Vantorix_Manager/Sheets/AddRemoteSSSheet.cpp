// Before any Qt header: Asio's cancellation signal has a member named like Qt's "emit" keyword macro.
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Async/Task.hpp"

#include "Vantorix_Manager/Sheets/AddRemoteSSSheet.hpp"

#include "NvrAPI/ErrorBase.hpp"

#include <QAbstractTextDocumentLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace manager {

namespace {

constexpr std::string_view fingerprintMismatchText = "Certificate fingerprint mismatch.";
constexpr std::string_view missingCertificateText = "Daemon didn't present a TLS certificate during registration.";
constexpr std::string_view connectFailedPrefix = "Connect failed: ";

// Builds the name column of a preview row. The shared previewLabelWidth lines up the value column
// across the Host, Fingerprint and Name rows.
QLabel* previewLabel(std::string_view text, QWidget* parent) {
    auto* label = new QLabel(qs(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(calloutFont(label->font()));
    makeSecondary(label);
    label->setFixedWidth(AddRemoteSSSheet::previewLabelWidth);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

// Only the fingerprint row passes true, so its characters line up in the monospaced callout font.
// Host and name keep the plain callout font.
ElidedLabel* previewValue(QWidget* parent, bool monospaced) {
    auto* value = new ElidedLabel(parent);
    value->setFont(monospaced ? monospacedFont(calloutFont(value->font())) : calloutFont(value->font()));
    return value;
}

// Runs on the event-loop group, off the main thread.
asio::awaitable<nvr::ConnectionBundle> redeemOn(platform::EventLoopGroup& group, nvr::InviteLink link) {
    // The link is moved into the lambda so the invite stays alive while the redeem runs. Whatever
    // nvr::redeem returns becomes the bundle this coroutine yields to redeem().
    co_return co_await platform::onStrand(asio::make_strand(group.executor()),
                                          [link = std::move(link)] { return nvr::redeem(link); });
}

} // namespace

// The column is built top to bottom: header with Cancel and help, intro, link field, preview box,
// status row, a stretch, then a footer with Connect. Every widget must exist before fitField and
// render run at the end.
AddRemoteSSSheet::AddRemoteSSSheet(PresentationBinding isPresented, QWidget* parent, platform::EventLoopGroup* group)
    : QDialog(parent), isPresented_(std::move(isPresented)), group_(group) {
    auto* column = setUpSheet(this, qs(title), sheetWidth, sheetHeight);
    cancelButton_ = new QPushButton(qs(cancelTitle), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is handed to the header, which places it; its click is wired to reject further down.
    helpButton_ = addSheetHeader(this, column, qs(title), qs(helpTooltip), cancelButton_);

    auto* intro = new QLabel(qs(instructions), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setFont(calloutFont(intro->font()));
    makeSecondary(intro);
    column->addWidget(intro);

    auto* linkBlock = new QVBoxLayout();
    linkBlock->setSpacing(4);
    auto* caption = new QLabel(qs(linkCaption), this);
    QFont captionWeight = captionFont(caption->font());
    captionWeight.setWeight(QFont::Medium);
    caption->setFont(captionWeight);
    makeSecondary(caption);
    linkBlock->addWidget(caption);
    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("linkField"));
    field_->setPlaceholderText(qs(placeholderText));
    field_->setFont(monospacedFont(calloutFont(font())));
    // Tab moves focus to the next control instead of typing a tab character into the link.
    field_->setTabChangesFocus(true);
    field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // WrapAnywhere lets a long unbroken link wrap at the field's width instead of running past it.
    // fitField then counts those wrapped lines.
    field_->setWordWrapMode(QTextOption::WrapAnywhere);
    // The sheet watches the field's key presses so eventFilter can turn Return into a Connect
    // press.
    field_->installEventFilter(this);
    linkBlock->addWidget(field_);
    column->addLayout(linkBlock);

    preview_ = new QGroupBox(qs(previewTitle), this);
    preview_->setObjectName(QStringLiteral("preview"));
    auto* rows = new QVBoxLayout(preview_);
    rows->setSpacing(6);
    rows->setContentsMargins(8, 4, 8, 4);
    // Adds one row: the fixed-width name, then the value with stretch factor 1. labelOut hands
    // back the name label so render can hide the Name label together with its value.
    auto addRow = [&](std::string_view label, ElidedLabel* value, QLabel** labelOut) {
        auto* row = new QHBoxLayout();
        row->setAlignment(Qt::AlignTop);
        auto* name = previewLabel(label, preview_);
        row->addWidget(name);
        row->addWidget(value, 1);
        rows->addLayout(row);
        if (labelOut) {
            *labelOut = name;
        }
    };
    hostValue_ = previewValue(preview_, false);
    hostValue_->setObjectName(QStringLiteral("hostValue"));
    fingerprintValue_ = previewValue(preview_, true);
    fingerprintValue_->setObjectName(QStringLiteral("fingerprintValue"));
    nameValue_ = previewValue(preview_, false);
    nameValue_->setObjectName(QStringLiteral("nameValue"));
    addRow("Host", hostValue_, nullptr);
    addRow("Fingerprint", fingerprintValue_, nullptr);
    addRow("Name", nameValue_, &nameLabel_);
    column->addWidget(preview_);

    statusRow_ = new QWidget(this);
    statusRow_->setObjectName(QStringLiteral("status"));
    auto* status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    statusSpinner_ = new QProgressBar(statusRow_);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator rather than a percentage.
    statusSpinner_->setRange(0, 0);
    statusSpinner_->setTextVisible(false);
    statusSpinner_->setFixedWidth(48);
    statusIcon_ = new QLabel(statusRow_);
    statusText_ = new QLabel(statusRow_);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setTextFormat(Qt::PlainText);
    // The status text can be selected with the mouse, so an error message can be copied.
    statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(statusSpinner_, 0, Qt::AlignTop);
    status->addWidget(statusIcon_, 0, Qt::AlignTop);
    status->addWidget(statusText_, 1);
    column->addWidget(statusRow_);

    column->addStretch(1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    connectButton_ = new QPushButton(qs(connectTitle), this);
    connectButton_->setObjectName(QStringLiteral("connectButton"));
    connectButton_->setDefault(true);
    footer->addWidget(connectButton_);
    column->addLayout(footer);

    connect(helpButton_, &QToolButton::clicked, this, [this] {
        if (helpAction_) {
            helpAction_();
        }
    });
    // Cancel rejects, and done() then clears the presentation flag.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(connectButton_, &QPushButton::clicked, this, [this] { connectPressed(); });
    // Each edit re-reads the text and re-renders, which also drops a shown error.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { pastedChanged(); });
    // The height follows the laid-out document size, so lines that wrap grow the field, not only
    // typed line breaks.
    connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitField(); });

    // Sizes the field from its current document, then shows the initial idle state with the status
    // row hidden.
    fitField();
    render();
}

AddRemoteSSSheet::~AddRemoteSSSheet() = default;

bool AddRemoteSSSheet::isPresented() const {
    // Returns false when no getter was bound; otherwise it returns whatever the presenter's flag
    // says.
    return isPresented_.get && isPresented_.get();
}

// Clears the bound flag first, when a setter was given, and only then lets QDialog finish closing.
void AddRemoteSSSheet::done(int result) {
    if (isPresented_.set) {
        isPresented_.set(false);
    }
    QDialog::done(result);
}

std::optional<nvr::InviteLink> AddRemoteSSSheet::parsedLink() const {
    // Parses pasted_, the copy kept by pastedChanged, rather than the field itself. render and
    // redeem both call it, so the preview and Connect agree on one link.
    return nvr::InviteLink::parse(pasted_.toStdString());
}

// Rethrows the stored exception only to choose a message by its type. A known InviteRedeemError
// kind returns its own text. Anything else, including a null pointer that throws nothing, falls
// through to the generic prefix plus describeError.
std::string AddRemoteSSSheet::redeemErrorText(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const nvr::InviteRedeemError& redeemError) {
        switch (redeemError.kind()) {
        case nvr::InviteRedeemError::Kind::fingerprintMismatch:
            return std::string(fingerprintMismatchText) + "\nExpected: " + redeemError.expected() +
                   "\nActual: " + redeemError.actual();
        case nvr::InviteRedeemError::Kind::missingCertificate:
            return std::string(missingCertificateText);
        case nvr::InviteRedeemError::Kind::inviteFlowRemoved:
            return std::string(inviteFlowReplacedText);
        }
    } catch (...) {
    }
    return std::string(connectFailedPrefix) + nvr::describeError(error);
}

// Return presses "Connect" (when it is enabled) instead of breaking the line; a pasted text keeps its line
// breaks.
bool AddRemoteSSSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (connectButton_->isEnabled()) {
                connectButton_->click();
            }
            // The key is consumed even while Connect is disabled, so a plain Return never inserts
            // a line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AddRemoteSSSheet::pastedChanged() {
    pasted_ = field_->toPlainText();
    // Both error kinds fall back to idle on any edit, so a stale message never sits under a
    // changed link. Redeeming and done are kept as they are.
    if (state_.kind == RedeemState::Kind::parseError) {
        state_ = RedeemState::idle();
    }
    if (state_.kind == RedeemState::Kind::error) {
        state_ = RedeemState::idle();
    }
    render();
}

void AddRemoteSSSheet::connectPressed() {
    // Not tied to the sheet: closing it does not stop the task, whose last step then finds no sheet.
    platform::spawn(platform::MainThread::executor(), redeem(QPointer<AddRemoteSSSheet>(this), group_)).detach();
}

// Between awaits this runs on the main thread: it reads the link, marks redeeming, awaits
// redeemOn, then writes done or error. The QPointer is checked again after the await because the
// sheet may close while the redeem runs.
asio::awaitable<void> AddRemoteSSSheet::redeem(QPointer<AddRemoteSSSheet> self, platform::EventLoopGroup* group) {
    if (!self) {
        co_return;
    }
    auto link = self->parsedLink();
    if (!link) {
        // An unparsable link ends the task here as parseError, and any later edit clears it.
        self->setState(RedeemState::parseError(std::string(invalidLinkText)));
        co_return;
    }
    // Redeeming disables Connect through render, and eventFilter checks isEnabled, so neither a
    // click nor Return starts a second task meanwhile.
    self->setState(RedeemState::redeeming());
    std::exception_ptr failure;
    std::optional<nvr::ConnectionBundle> bundle;
    try {
        // A null group falls back to the process-wide group, matching the constructor's default.
        bundle = co_await redeemOn(group ? *group : platform::EventLoopGroup::shared(), std::move(*link));
    } catch (...) {
        // The exception is captured rather than rethrown, so it is turned into text only once the
        // sheet is known to still exist.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setState(RedeemState::error(redeemErrorText(failure)));
    } else {
        // bundle is set whenever no exception was caught, so this dereference only happens on the
        // success path.
        self->setState(RedeemState::done(bundle->daemonName));
    }
}

void AddRemoteSSSheet::setState(RedeemState state) {
    state_ = std::move(state);
    render();
}

// Rebuilds the whole view from pasted_ and state_ on each call. Callers only change those two and
// then call render.
void AddRemoteSSSheet::render() {
    const auto link = parsedLink();
    // When the link no longer parses, the box is hidden and its last values stay in it unseen.
    preview_->setVisible(link.has_value());
    if (link) {
        hostValue_->setFullText(QString::fromStdString(link->host()) + QLatin1Char(':') +
                                QString::number(link->port()));
        fingerprintValue_->setFullText(QString::fromStdString(link->fingerprint()));
        // Label and value hide together, so a link without a name shows only the Host and
        // Fingerprint rows.
        nameLabel_->setVisible(link->name().has_value());
        nameValue_->setVisible(link->name().has_value());
        nameValue_->setFullText(QString::fromStdString(link->name().value_or("")));
    }

    using Kind = RedeemState::Kind;
    statusRow_->setVisible(state_.kind != Kind::idle);
    statusSpinner_->setVisible(state_.kind == Kind::redeeming);
    statusIcon_->setVisible(state_.kind == Kind::done || state_.kind == Kind::error || state_.kind == Kind::parseError);
    // Only error texts wrap, since a fingerprint mismatch spans three lines: the message, the
    // expected value and the actual value.
    statusText_->setWordWrap(state_.kind == Kind::error);
    QPalette palette = statusText_->palette();
    switch (state_.kind) {
    case Kind::idle:
        statusText_->clear();
        break;
    case Kind::redeeming:
        statusText_->setText(qs(connectingText));
        // Redeeming resets the colour to the dialog's own text colour, undoing an earlier green or
        // red. Idle clears the text and leaves the palette alone.
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
        break;
    case Kind::done:
        statusIcon_->setPixmap(checkmarkSymbol().pixmap(16, 16));
        statusText_->setText(qs(connectedPrefix) + QString::fromStdString(state_.text));
        palette.setColor(QPalette::WindowText, QColor(Qt::darkGreen));
        break;
    case Kind::error:
    case Kind::parseError:
        statusIcon_->setPixmap(warningSymbol().pixmap(16, 16));
        statusText_->setText(QString::fromStdString(state_.text));
        palette.setColor(QPalette::WindowText, QColor(Qt::red));
        break;
    }
    statusText_->setPalette(palette);

    // Connect needs a parsable link and no redeem in flight. After done or error, the same link
    // can be pressed again.
    connectButton_->setEnabled(link.has_value() && state_.kind != Kind::redeeming);
}

// One line when empty, growing with the text up to three lines.
void AddRemoteSSSheet::fitField() {
    // Counts laid-out lines across all blocks, so typed breaks and wraps both count, and a block
    // without a layout yet counts as one. Example: with lineSpacing 18, two lines give 36 plus
    // margins, while five lines clamp to three, giving 54 plus margins.
    const int lineHeight = field_->fontMetrics().lineSpacing();
    int lines = 0;
    for (auto block = field_->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    lines = std::clamp(lines, 1, maximumFieldLines);
    // Adds the document margin on both sides (rounded up), the frame on both sides and the top and
    // bottom contents margins, so the last line is not clipped.
    const int margins = static_cast<int>(std::ceil(field_->document()->documentMargin() * 2)) +
                        field_->frameWidth() * 2 + field_->contentsMargins().top() + field_->contentsMargins().bottom();
    field_->setFixedHeight(lines * lineHeight + margins);
}

} // namespace manager
