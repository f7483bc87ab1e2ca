/*
 * Builders for pieces the Manager's views share: help buttons wired to a ShowHelp callback, bold
 * section header rows and smaller callout labels. It also provides the secondary text colour, a
 * tool tip that never renders as markup, and the settings store for a window's frame.
 * makeCalloutLabel leaves its styling to styleAsCallout, which takes its colour from
 * secondaryTextColor.
 */
#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include "Vantorix_Manager/Views/SymbolIcons.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTextDocument>
#include <QToolButton>

namespace manager {

QColor secondaryTextColor(const QPalette& palette) {
    auto color = palette.color(QPalette::WindowText);
    // The text colour at 60% opacity, so secondary text is derived from whatever palette it is
    // given.
    color.setAlphaF(0.6f);
    return color;
}

QToolButton* makeHelpButton(const QString& tooltip, ShowHelp showHelp, HelpTopic topic, std::optional<QString> anchor,
                            QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon("questionmark.circle"));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(button, &QToolButton::clicked, button,
                     [showHelp = std::move(showHelp), topic, anchor = std::move(anchor)] {
                         // With an empty ShowHelp, a click does nothing.
                         if (showHelp) {
                             showHelp(topic, anchor);
                         }
                     });
    return button;
}

QHBoxLayout* makeSectionHeader(const QString& title, QToolButton* helpButton, QWidget* parent) {
    // The row has no parent; the caller adds it to its own layout.
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(title, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(helpButton, 0, Qt::AlignVCenter);
    return row;
}

QLabel* makeCalloutLabel(const QString& text, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    styleAsCallout(*label, secondary);
    return label;
}

void styleAsCallout(QLabel& label, bool secondary) {
    auto font = label.font();
    // pointSizeF is -1 for a font sized in pixels, so only point-sized fonts shrink. For example,
    // 13 pt becomes 11.96 pt.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 0.92);
    }
    label.setFont(font);
    if (secondary) {
        auto palette = label.palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
        label.setPalette(palette);
    }
}

QString plainTextToolTip(const QString& text) {
    // Text that Qt would not take for rich text is returned unchanged.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // Escaped inside a paragraph that keeps spaces and line breaks, the text reads as it was given.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

std::unique_ptr<QSettings> openWindowSettings(const QString& file) {
    // With no file, QSettings uses the application's own organisation and name.
    if (file.isEmpty()) {
        return std::make_unique<QSettings>();
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace manager
