#pragma once

#include <QString>

namespace platform::desktop {

// The general clipboard, as plain text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears whatever the clipboard holds, then puts text on it as plain text.
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;
};

// The system clipboard (QGuiApplication must exist). Lives for the whole process.
Clipboard& systemClipboard();

} // namespace platform::desktop
