#pragma once

// A label of a symbol and a text side by side, both in one colour.

#include <QColor>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QLabel;

namespace manager {

class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    SymbolLabel(std::string_view symbol, const QString& text, const QColor& color, QWidget* parent = nullptr);

    // An invalid colour draws in the palette's text colour.
    void set(std::string_view symbol, const QString& text, const QColor& color);
    void setIconSize(int size);

    const std::string& symbol() const { return symbol_; }
    QString text() const;
    const QColor& color() const { return color_; }
    QLabel* iconLabel() const { return icon_; }
    QLabel* textLabel() const { return text_; }

private:
    void redraw();

    std::string symbol_;
    QColor color_;
    int iconSize_ = 14;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace manager
