// The symbol table: every symbol the Manager's screens name has a drawing, and the drawing takes its tint.

#include "Vantorix_Manager/Views/SymbolIcons.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

// The list holds every symbol the screens use. The count check at the end ties the table to this
// list, so an added or dropped table entry fails.
TEST(SymbolIconsTest, EverySymbolOfTheScreensIsDrawnInItsTint) {
    const char* used[] = {
        "questionmark.circle",
        "desktopcomputer",
        "network",
        "record.circle.fill",
        "pause.circle",
        "trash",
        "play.fill",
        "stop.fill",
        "lock.shield",
        "square.and.arrow.down.on.square",
        "play.circle",
        "circle.slash",
        "checkmark.circle.fill",
        "exclamationmark.triangle.fill",
        "exclamationmark.triangle",
        "circle.dotted",
        "doc.on.doc",
        "bubble.left.and.exclamationmark.bubble.right",
        "externaldrive",
    };
    for (const char* symbol : used) {
        SCOPED_TRACE(symbol);
        // The tint is a red with red 200. An opaque pixel with red under 100 is therefore neither
        // the tint nor white, which flags a drawing that ignored the tint.
        const QColor tint(200, 30, 40);
        QImage image = manager::symbolPixmap(symbol, 24, tint).toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(24, 24));
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Fully covered pixels carry the tint exactly; white cut-outs stay white.
                if (pixel.alpha() == 255 && pixel.rgb() == tint.rgb()) {
                    ++tinted;
                }
                EXPECT_FALSE(pixel.alpha() == 255 && pixel.red() < 100) << x << "," << y;
            }
        }
        // More than four exactly tinted pixels rules out an image that is blank or made only of
        // partly covered edges.
        EXPECT_GT(tinted, 4);
        EXPECT_FALSE(manager::symbolIcon(symbol).isNull());
    }
    EXPECT_EQ(manager::symbolIconTable().size(), std::size(used));
}

TEST(SymbolIconsTest, UnknownSymbolHasNoDrawing) {
    // An unknown name gives an empty resource, a null pixmap and a null icon rather than a
    // fallback drawing.
    EXPECT_TRUE(manager::symbolResource("no.such.symbol").isEmpty());
    EXPECT_TRUE(manager::symbolPixmap("no.such.symbol", 16).isNull());
    EXPECT_TRUE(manager::symbolIcon("no.such.symbol").isNull());
}

// A duplicate name makes insert return false. Each entry must also render to a non-null pixmap,
// which fails when its file cannot be loaded.
TEST(SymbolIconsTest, TableNamesEachSymbolOnceAndEachFileExists) {
    std::set<std::string_view> symbols;
    for (const auto& entry : manager::symbolIconTable()) {
        EXPECT_TRUE(symbols.insert(entry.symbol).second) << entry.symbol;
        EXPECT_FALSE(manager::symbolPixmap(entry.symbol, 16, Qt::black, 2.0).isNull()) << entry.symbol;
    }
}

} // namespace
