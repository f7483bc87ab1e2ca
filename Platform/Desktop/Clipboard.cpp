/*
 * Backs Clipboard with the Qt application clipboard in its general mode, not the selection.
 */
#include "Platform/Desktop/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace platform::desktop {

namespace {

class QtClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        auto* clipboard = QGuiApplication::clipboard();
        // Clearing first means nothing from the earlier contents is left beside the new text.
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(text, QClipboard::Clipboard);
    }
    QString text() const override { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
};

} // namespace

Clipboard& systemClipboard() {
    // Constructed on the first call, so QGuiApplication must exist by then.
    static QtClipboard clipboard;
    return clipboard;
}

} // namespace platform::desktop
