#pragma once

// The Manager names its icons by symbol name ("questionmark.circle", "trash", ...); this is the one table
// from those names to the SVG files compiled into the program. Icons are drawn in one colour, the tint.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <span>
#include <string_view>

namespace manager {

struct SymbolIconEntry {
    std::string_view symbol;
    std::string_view resource; // a ":/icons/..." path
};

std::span<const SymbolIconEntry> symbolIconTable();

// The resource of a symbol; empty for a name the table does not hold.
QString symbolResource(std::string_view symbol);

// The symbol drawn in `tint` (the application palette's text colour when invalid), square, `size` logical
// pixels at the given device pixel ratio. A null pixmap for an unknown symbol.
QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& tint = {}, qreal devicePixelRatio = 1.0);

// The symbol at the usual icon sizes; a null icon for an unknown symbol.
QIcon symbolIcon(std::string_view symbol, const QColor& tint = {});

} // namespace manager
