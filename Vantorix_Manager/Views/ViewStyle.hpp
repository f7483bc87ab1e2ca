#pragma once

// Small pieces that the Manager's views share: help buttons, section headers, secondary text.

#include "Vantorix_Manager/Views/HelpWindowController.hpp"

#include <QColor>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QHBoxLayout;
class QLabel;
class QPalette;
class QToolButton;
class QWidget;

namespace manager {

// The colour of secondary (explanatory) text.
QColor secondaryTextColor(const QPalette& palette);

// Where a window keeps its frame: the application's settings, or `file` (an INI file) when one is given.
std::unique_ptr<QSettings> openWindowSettings(const QString& file);

// A borderless button showing "questionmark.circle" with the page's tooltip; pressing it opens the topic.
QToolButton* makeHelpButton(const QString& tooltip, ShowHelp showHelp, HelpTopic topic, std::optional<QString> anchor,
                            QWidget* parent);

// A section's label row: the title in bold, a flexible space, then the help button.
QHBoxLayout* makeSectionHeader(const QString& title, QToolButton* helpButton, QWidget* parent);

// A label in the smaller callout size, wrapping onto as many lines as it needs.
QLabel* makeCalloutLabel(const QString& text, bool secondary, QWidget* parent);
// Gives `label` the callout size, in the secondary colour when `secondary` is true.
void styleAsCallout(QLabel& label, bool secondary);

// A tool tip that shows `text` as it is, never as markup: Qt renders a tool tip that looks like markup (a tag,
// an entity) as rich text, so text from elsewhere (a server, a file name) passes through here.
QString plainTextToolTip(const QString& text);

// A text in byte-exact form from a fixed UTF-8 text.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace manager
