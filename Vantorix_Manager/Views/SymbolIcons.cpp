/*
 * Maps symbol names to SVG files in the resource system through a fixed table of 19 entries, and
 * draws them as tinted pixmaps and icons. symbolPixmap loads a file, replaces its black with the
 * tint colour, renders it at the pixel size for the device ratio, and fades it by the tint's
 * alpha. symbolIcon collects pixmaps at several sizes and at ratios 1 and 2 into one QIcon.
 */
#include "Vantorix_Manager/Views/SymbolIcons.hpp"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>

namespace manager {

namespace {

constexpr std::array<SymbolIconEntry, 19> table{{
    {"bubble.left.and.exclamationmark.bubble.right", ":/icons/bubble.left.and.exclamationmark.bubble.right.svg"},
    {"checkmark.circle.fill", ":/icons/checkmark.circle.fill.svg"},
    {"circle.dotted", ":/icons/circle.dotted.svg"},
    {"circle.slash", ":/icons/circle.slash.svg"},
    {"desktopcomputer", ":/icons/desktopcomputer.svg"},
    {"doc.on.doc", ":/icons/doc.on.doc.svg"},
    {"exclamationmark.triangle", ":/icons/exclamationmark.triangle.svg"},
    {"exclamationmark.triangle.fill", ":/icons/exclamationmark.triangle.fill.svg"},
    {"externaldrive", ":/icons/externaldrive.svg"},
    {"lock.shield", ":/icons/lock.shield.svg"},
    {"network", ":/icons/network.svg"},
    {"pause.circle", ":/icons/pause.circle.svg"},
    {"play.circle", ":/icons/play.circle.svg"},
    {"play.fill", ":/icons/play.fill.svg"},
    {"questionmark.circle", ":/icons/questionmark.circle.svg"},
    {"record.circle.fill", ":/icons/record.circle.fill.svg"},
    {"square.and.arrow.down.on.square", ":/icons/square.and.arrow.down.on.square.svg"},
    {"stop.fill", ":/icons/stop.fill.svg"},
    {"trash", ":/icons/trash.svg"},
}};

QColor effectiveTint(const QColor& tint) {
    // An invalid tint falls back to the application palette's window text colour, so untinted
    // icons follow the palette.
    return tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText);
}

} // namespace

std::span<const SymbolIconEntry> symbolIconTable() {
    return table;
}

QString symbolResource(std::string_view symbol) {
    // This is an exact-name linear search. An unknown name gives an empty string, which the
    // functions below treat as "no icon".
    auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.symbol == symbol; });
    if (found == table.end()) {
        return {};
    }
    return QString::fromLatin1(found->resource.data(), static_cast<qsizetype>(found->resource.size()));
}

QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio) {
    auto resource = symbolResource(symbol);
    // An unknown symbol or a size of zero or less gives a null pixmap.
    if (resource.isEmpty() || size <= 0) {
        return {};
    }
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The drawings are black on transparent with white cut-outs; only the black takes the tint.
    auto svg = file.readAll();
    // The HexRgb name drops the alpha channel, so red gives "#ff0000". Transparency is applied
    // separately below.
    svg.replace("#000", effectiveTint(tint).name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    // The pixel size is the logical size times the ratio, so 20 at a ratio of 2.0 gives a 40-by-40
    // pixmap, and at 1.5 gives 30.
    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    // A translucent tint is applied by redrawing the whole pixmap at its opacity, so an alpha of
    // 128 draws at about 0.5.
    if (tint.isValid() && tint.alpha() < 255) {
        QPixmap faded(pixmap.size());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(tint.alphaF());
        painter.drawPixmap(0, 0, pixmap);
        painter.end();
        pixmap = faded;
    }
    // With the ratio set, a 40-pixel pixmap at ratio 2.0 is laid out at 20 logical pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(std::string_view symbol, const QColor& tint) {
    // An unknown name returns a null icon here, rather than an icon filled with null pixmaps.
    if (symbolResource(symbol).isEmpty()) {
        return {};
    }
    QIcon icon;
    // Five sizes at two ratios each give ten pixmaps, and Qt picks the closest one for the size it
    // needs.
    for (int size : {16, 20, 24, 32, 48}) {
        icon.addPixmap(symbolPixmap(symbol, size, tint));
        icon.addPixmap(symbolPixmap(symbol, size, tint, 2.0));
    }
    return icon;
}

} // namespace manager
