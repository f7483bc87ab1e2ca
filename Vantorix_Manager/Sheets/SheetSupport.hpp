#pragma once

// Pieces shared by the Manager's sheets and forms: the presenter's flag, one-line selectable text that is
// shortened in the middle, the "nothing to show" placeholder, and the fonts and colours they use.

#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

class QDialog;
class QTextLayout;

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace manager {

// Both invite flows moved to the viewer app's Remote Access settings; the two sheets say so in these words.
inline constexpr std::string_view inviteFlowReplacedText =
    "The invite flow has been replaced. Use the Remote Access settings in Pellucam to grant access to other devices.";

// A presenter's flag (the detail view's showInvite, the sidebar's showAdd): read through `get`, written
// through `set`. A sheet clears it whenever it closes, however it is closed.
struct PresentationBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// Shows a sheet window-modal over its parent; the sheet deletes itself once closed, so its state goes
// with it and the next presentation starts afresh.
void presentSheet(QDialog* sheet);

// A sheet's frame: its title, window-modal, the fixed size, and the column its content goes into.
QVBoxLayout* setUpSheet(QDialog* sheet, const QString& title, int width, int height);
// The row at the top of a sheet: the title, a help button (named "helpButton") and the sheet's own button
// (Done or Cancel), which never answers Return. Returns the help button.
QToolButton* addSheetHeader(QDialog* sheet, QVBoxLayout* column, const QString& title, const QString& helpTooltip,
                            QPushButton* trailingButton);

// One line of selectable text, shortened in the middle when it does not fit. fullText() is the text given.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    // Middle elision suits paths and file names, whose ends say the most; right elision suits names.
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();

    QString fullText_;
    Qt::TextElideMode mode_;
};

// Plain text on as many lines as it needs: it wraps between words, and inside a word only where one word is
// wider than the line, so a long name without a break never widens the column it is in.
class WrapAnywhereLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapAnywhereLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines at most `width` wide and returns their height.
    int layOut(QTextLayout& layout, int width) const;
};

// The content-unavailable placeholder: a large symbol above a title, centred in all the room it gets.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit ContentUnavailableView(QWidget* parent = nullptr);

    void setContent(const QIcon& symbol, const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
};

// Title-2 semibold, caption, callout, monospaced callout, headline.
QFont titleFont(const QFont& base);
QFont captionFont(const QFont& base);
QFont calloutFont(const QFont& base);
QFont monospacedFont(const QFont& base);
// `base` itself when all its digits are equally wide (tabular figures), else the fixed-pitch font at its size:
// columns of numbers that change in place keep their digits lined up and do not jitter.
QFont monospacedDigitFont(const QFont& base);
QFont headlineFont(const QFont& base);
// Text in the secondary (dimmed) style.
void makeSecondary(QWidget* widget);

// The symbols the sheets show, from the icon theme where it has them, else from the style.
QIcon helpSymbol();
QIcon warningSymbol();
QIcon copySymbol();
QIcon checkmarkSymbol();

} // namespace manager
