/*
 * A widget that shows an icon label and a plain-text label side by side in a margin-free row, both
 * in one colour. Each setter stores its input in the fields and then calls redraw. redraw renders
 * the pixmap again from the stored symbol, size and colour, and repaints the text's palette.
 */
#include "Vantorix_Manager/Views/SymbolLabel.hpp"

#include "Vantorix_Manager/Views/SymbolIcons.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace manager {

SymbolLabel::SymbolLabel(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    // Plain text, so a caller's text is never read as markup.
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(icon_);
    row->addWidget(text_);
    // The trailing stretch keeps the icon and the text packed against the left edge when the
    // widget is wider than both.
    row->addStretch(1);
}

SymbolLabel::SymbolLabel(std::string_view symbol, const QString& text, const QColor& color, QWidget* parent)
    : SymbolLabel(parent) {
    set(symbol, text, color);
}

void SymbolLabel::set(std::string_view symbol, const QString& text, const QColor& color) {
    symbol_ = std::string(symbol);
    color_ = color;
    text_->setText(text);
    redraw();
}

void SymbolLabel::setIconSize(int size) {
    iconSize_ = size;
    redraw();
}

QString SymbolLabel::text() const {
    return text_->text();
}

void SymbolLabel::redraw() {
    // The screen's pixel ratio keeps the pixmap sharp on high-density screens. An unknown symbol
    // gives a null pixmap, and the icon label then shows nothing.
    icon_->setPixmap(symbolPixmap(symbol_, iconSize_, color_, devicePixelRatioF()));
    auto palette = text_->palette();
    // Only the text label's palette changes. An invalid colour falls back to this widget's own
    // text colour.
    palette.setColor(QPalette::WindowText, color_.isValid() ? color_ : this->palette().color(QPalette::WindowText));
    text_->setPalette(palette);
}

} // namespace manager
