/*
 * Shared building blocks for the Manager's sheets: presenting and framing a window-modal dialog, a
 * one-line label that elides a stored full text, a label that wraps even inside words, a centred
 * icon-and-title placeholder, and font, colour and icon helpers. ElidedLabel keeps the given text
 * apart from the shown text, and both setFullText and every resize pass through refit.
 * WrapAnywhereLabel measures and paints through the same layOut routine, so the height the layout
 * asks for matches what is drawn. setUpSheet builds the dialog's column and addSheetHeader then
 * puts a header row into it.
 */
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace manager {

// open() returns at once, unlike exec(). With WA_DeleteOnClose the dialog is deleted after it
// closes, so callers must not use the pointer once the sheet has closed.
void presentSheet(QDialog* sheet) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The Ignored horizontal policy lets the layout give the label less than its text's width,
    // which refit then elides; otherwise the full text's size hint would widen its column.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    // The tooltip is built from the whole text, so an elided label still offers all of it on
    // hover.
    setToolTip(plainTextToolTip(text));
    refit();
}

QSize ElidedLabel::minimumSizeHint() const {
    // The least width is two ellipsis characters, so a hard-squeezed label still shows a mark of
    // its text; the height is QLabel's own.
    return {fontMetrics().horizontalAdvance(QStringLiteral("……")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() {
    // Not laid out yet (a table cell before its column has a width): the whole text until there is a width.
    const int width = contentsRect().width();
    const auto shown = width <= 0 ? fullText_ : fontMetrics().elidedText(fullText_, mode_, width);
    // Setting the text only when the elided result changes avoids a repaint and geometry update on
    // resizes that leave the text as it was.
    if (shown != text()) {
        setText(shown);
    }
}

WrapAnywhereLabel::WrapAnywhereLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

// Both heightForWidth and paintEvent use this, so the height the layout reserves and the lines
// painted come from the same wrapping.
int WrapAnywhereLabel::layOut(QTextLayout& layout, int width) const {
    QString shown = text();
    // QTextLayout lays out a single paragraph, so newlines become line separators to keep forced
    // breaks inside that one layout.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    // Only the horizontal alignment goes into the text option; paintEvent applies the vertical
    // alignment itself.
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less, as before the label is laid out, is raised to 1, so lines can
        // still be created, each as narrow as the wrap mode allows.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // Line heights are fractional and are rounded up, e.g. three lines of 15.4 give 46.2 and
    // return 47.
    return static_cast<int>(std::ceil(height));
}

int WrapAnywhereLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    // The margins come off the width before layout and go back onto the height: at width 200 with
    // side margins of 4 each, the text is laid out 192 wide.
    return layOut(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize WrapAnywhereLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The preferred width is the text's unwrapped advance, so with that much room heightForWidth
    // gives the one-line height.
    const int oneLine = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    const int width = oneLine + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics(font());
    // The minimum is about two wide letters across and one line high; heightForWidth supplies the
    // extra lines a narrow width needs.
    return {metrics.horizontalAdvance(QStringLiteral("WW")) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

// The text is laid out afresh on each paint at the current width, so changes of text, font or size
// need no cached layout to be invalidated.
void WrapAnywhereLabel::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    QTextLayout layout;
    const int height = layOut(layout, area.width());
    int top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    QPainter painter(this);
    // The colour group follows the widget's state as QLabel's own painting does: disabled first,
    // then active or inactive window.
    const auto group = !isEnabled() ? QPalette::Disabled : isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}

// Equal stretches above and below centre the symbol and title vertically in whatever height the
// view gets.
ContentUnavailableView::ContentUnavailableView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("placeholderTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title_->setFont(titleFont(title_->font()));
    column->addWidget(symbol_);
    column->addWidget(title_);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ContentUnavailableView::setContent(const QIcon& symbol, const QString& title) {
    // The symbol is always drawn as a 48 by 48 pixmap, whatever sizes the icon offers.
    symbol_->setPixmap(symbol.pixmap(48, 48));
    title_->setText(title);
}

QString ContentUnavailableView::title() const {
    return title_->text();
}

QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.35);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QFont calloutFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.95);
    return font;
}

QFont monospacedFont(const QFont& base) {
    // Only the point size comes from `base`; the family and other traits come from the system's
    // fixed-pitch font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

QFont monospacedDigitFont(const QFont& base) {
    const QFontMetricsF metrics(base);
    // The advance of each digit 1 to 9 is compared with that of 0; the first difference falls back
    // to the fixed-pitch font.
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero) {
            return monospacedFont(base);
        }
    }
    return base;
}

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

void makeSecondary(QWidget* widget) {
    // The palette's placeholder-text colour serves as the dimmed colour for any widget's
    // foreground.
    widget->setForegroundRole(QPalette::PlaceholderText);
}

namespace {
QIcon themed(const char* name, QStyle::StandardPixmap fallback) {
    // The icon is looked up by its theme name, and the current style's standard icon is used when
    // the theme has no icon under that name.
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}
} // namespace

QIcon helpSymbol() {
    return themed("help-about", QStyle::SP_MessageBoxQuestion);
}
QIcon warningSymbol() {
    return themed("dialog-warning", QStyle::SP_MessageBoxWarning);
}
QIcon copySymbol() {
    return themed("edit-copy", QStyle::SP_FileDialogContentsView);
}
QIcon checkmarkSymbol() {
    return themed("emblem-ok", QStyle::SP_DialogApplyButton);
}

// The layout is installed on the sheet, which owns it; deletion on close is set only by
// presentSheet.
QVBoxLayout* setUpSheet(QDialog* sheet, const QString& title, int width, int height) {
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(width, height);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    return column;
}

// The title label and both buttons are parented to the sheet, and the header row goes into
// `column`, which should be the layout setUpSheet returned for the same sheet.
QToolButton* addSheetHeader(QDialog* sheet, QVBoxLayout* column, const QString& title, const QString& helpTooltip,
                            QPushButton* trailingButton) {
    auto* header = new QHBoxLayout();
    auto* titleLabel = new QLabel(title, sheet);
    titleLabel->setFont(titleFont(titleLabel->font()));
    header->addWidget(titleLabel);
    header->addStretch(1);
    auto* helpButton = new QToolButton(sheet);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    helpButton->setIcon(helpSymbol());
    helpButton->setAutoRaise(true);
    helpButton->setToolTip(helpTooltip);
    header->addWidget(helpButton);
    trailingButton->setAutoDefault(false);
    header->addWidget(trailingButton);
    column->addLayout(header);
    return helpButton;
}

} // namespace manager
