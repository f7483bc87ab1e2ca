#pragma once

#include <QImage>
#include <QPixmap>

#include <optional>
#include <string_view>

namespace nvr {

// QR-code pictures of a text (byte mode, the text's UTF-8 bytes), one quiet-zone module on each side,
// each module drawn as scale x scale pixels without smoothing.
struct QRCode {
    static constexpr double defaultScale = 8;

    // correctionLevel is "L", "M", "Q" or "H". Nothing (and one warning in the log) when the text cannot be
    // encoded at that level or the picture cannot be drawn at that scale.
    static std::optional<QImage> cgImage(std::string_view text, std::string_view correctionLevel, double scale);
    // The same picture ready to show, at device pixel ratio 1.
    static std::optional<QPixmap> image(std::string_view text, std::string_view correctionLevel, double scale);
};

} // namespace nvr
