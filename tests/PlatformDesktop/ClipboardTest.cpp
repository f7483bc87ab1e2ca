/*
 * Checks that each text written to the system clipboard reads back unchanged, non-ASCII and
 * trailing newlines included, and that each write replaces the previous content.
 */
#include "Platform/Desktop/Clipboard.hpp"

#include <gtest/gtest.h>

TEST(Clipboard, TextReadsBackExactlyAndReplacesEarlierContent) {
    auto& clipboard = platform::desktop::systemClipboard();
    const std::vector<QString> texts = {
        QStringLiteral("first"),
        QStringLiteral("Subject: Bug\n\nLine one\nLine two — ünïcödé ✓"),
        QStringLiteral("Subject: \n\n"),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.toStdString());
        clipboard.setText(text);
        EXPECT_EQ(clipboard.text(), text);
    }
}
