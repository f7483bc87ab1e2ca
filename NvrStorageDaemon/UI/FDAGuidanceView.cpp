/*
 * Builds the window-modal sheet that explains how to grant Full Disk Access. The constructor lays
 * out a title, an explanation, step texts turned into rich text by richText, the folder path in a
 * selectable, self-sizing text box on a tinted background, and two buttons. The settings button
 * hands a fixed settings URL to the injected UrlOpener, and the Done button accepts the dialog.
 * Every close path reaches the overridden done, which writes false through the presenter's binding
 * before the dialog closes.
 */
#include "NvrStorageDaemon/UI/FDAGuidanceView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace nvr {

namespace {

// Passes the explicit length, so the text needs no terminating NUL.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Read-only, selectable text that wraps inside a word when it must and always grows to show every line.
class WrappingTextBox : public QTextEdit {
public:
    explicit WrappingTextBox(const QString& text, QWidget* parent = nullptr) : QTextEdit(parent) {
        setPlainText(text);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // With no margin, the document height is exactly the height of the text lines.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        // A new font or text changes the height without any resize.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // A new width changes how many lines the path wraps into, and so the height it needs.
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight() {
        // The document is laid out at the viewport width; its height is rounded up and the frame
        // is added at top and bottom. Example: a height of 37.3 with frame width 0 gives 38.
        document()->setTextWidth(viewport()->width());
        const int needed = static_cast<int>(std::ceil(document()->size().height())) + 2 * frameWidth();
        // Only a real change calls setFixedHeight, so the size-change signal and resize events do
        // not keep re-triggering a layout.
        if (height() != needed || minimumHeight() != needed) {
            setFixedHeight(needed);
        }
    }
};

// Unlike the path box, these labels cannot be selected; word wrap gives them a height that depends
// on their width.
QLabel* bodyLabel(const QString& richText, QWidget* parent) {
    auto* label = new QLabel(richText, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

TintedBox::TintedBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

void TintedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint comes from the palette, drawn at 15% opacity behind the path box with 6-pixel
    // corners.
    QColor tint = palette().color(QPalette::PlaceholderText);
    tint.setAlphaF(0.15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

QString FDAGuidanceView::richText(std::string_view markdown) {
    // The text is escaped first, so only the inserted tags are markup, and "*" survives escaping
    // to be matched.
    const QString escaped = qs(markdown).toHtmlEscaped();
    QString html;
    bool bold = false;
    qsizetype from = 0;
    for (qsizetype at = escaped.indexOf(QStringLiteral("**")); at >= 0;
         at = escaped.indexOf(QStringLiteral("**"), from)) {
        html += escaped.mid(from, at - from);
        html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
        bold = !bold;
        from = at + 2;
    }
    html += escaped.mid(from);
    // An unpaired "**" opens a span that is closed at the end, so the HTML stays balanced.
    if (bold) {
        html += QStringLiteral("</b>");
    }
    return html;
}

FDAGuidanceView::FDAGuidanceView(Binding isPresented, QWidget* parent, platform::desktop::UrlOpener& opener)
    : QDialog(parent), isPresented_(std::move(isPresented)), opener_(opener) {
    setWindowTitle(qs(title));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(minimumSheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    titleLabel_ = new QLabel(qs(title), this);
    QFont titleFont = titleLabel_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    column->addWidget(titleLabel_);

    // The explanation is only escaped, not passed through richText, so any "**" in it would show
    // as written.
    explanationLabel_ = bodyLabel(qs(explanation).toHtmlEscaped(), this);
    column->addWidget(explanationLabel_);

    auto* steps = new QVBoxLayout();
    steps->setSpacing(8);
    auto* heading = new QLabel(qs(stepsHeading), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    steps->addWidget(heading);
    // Steps 1–3 come before the path box and step 4 after it, so the path sits right below step
    // 3's "paste:".
    for (auto step : {step1, step2, step3}) {
        stepLabels_.push_back(bodyLabel(richText(step), this));
        steps->addWidget(stepLabels_.back());
    }

    auto* box = new TintedBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    folderPathBox_ = new WrappingTextBox(qs(folderPath), box);
    // The system fixed-width font, scaled to 92% of the dialog's own point size.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF() * 0.92);
    folderPathBox_->setFont(mono);
    boxLayout->addWidget(folderPathBox_);
    steps->addWidget(box);

    stepLabels_.push_back(bodyLabel(richText(step4), this));
    steps->addWidget(stepLabels_.back());
    column->addLayout(steps);
    // Room the window has beyond its content goes below the text, not between its lines.
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    // Uses the theme's icon when there is one, else the style's standard arrow.
    settingsButton_ =
        new QPushButton(QIcon::fromTheme(QStringLiteral("external-link"), style()->standardIcon(QStyle::SP_ArrowUp)),
                        qs(settingsButtonTitle), this);
    // Without auto-default, Return goes to Done, the default button, rather than opening settings.
    settingsButton_->setAutoDefault(false);
    doneButton_ = new QPushButton(qs(closingButtonTitle), this);
    doneButton_->setDefault(true);
    buttons->addWidget(settingsButton_);
    buttons->addStretch(1);
    buttons->addWidget(doneButton_);
    column->addLayout(buttons);

    connect(settingsButton_, &QPushButton::clicked, this, &FDAGuidanceView::openSettings);
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);

    // Opens at the ideal width, with the height the wrapping labels need at that width; the plain
    // size hint is used when the layout has no height-for-width.
    resize(idealSheetWidth,
           column->hasHeightForWidth() ? column->totalHeightForWidth(idealSheetWidth) : sizeHint().height());
}

bool FDAGuidanceView::isPresented() const {
    // With no getter, this reads as not presented.
    return isPresented_.get && isPresented_.get();
}

void FDAGuidanceView::setIsPresented(bool value) {
    // With no setter, the write is dropped.
    if (isPresented_.set) {
        isPresented_.set(value);
    }
}

void FDAGuidanceView::done(int result) {
    // QDialog sends accept, reject (Escape, the close button) and Done through done, so the flag
    // is cleared on each of them.
    setIsPresented(false);
    QDialog::done(result);
}

void FDAGuidanceView::openSettings() {
    // Whether anything opened is not reported: the sheet stays as it is either way.
    const QUrl url(qs(settingsLink), QUrl::StrictMode);
    if (url.isValid()) {
        opener_.openUrl(url);
    }
}

} // namespace nvr
