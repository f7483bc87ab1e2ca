/*
 * Renders text as a QR-code bitmap with libqrencode and converts it for display. cgImage encodes
 * the bytes, adds a one-module quiet zone and paints each module in black or white grayscale
 * pixels by nearest-neighbour sampling. image wraps that bitmap in a pixmap. Each failure returns
 * nothing after one warning.
 */
#include "NvrLog/UI/ViewLogging.hpp"

#include "NvrLog/UI/QRCode.hpp"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace nvr {

namespace {

constexpr std::string_view sourceFunction = "cgImage(for:correctionLevel:scale:)";
// Far beyond any screen; keeps a careless scale from asking for gigabytes.
constexpr double maxSidePixels = 16384;
constexpr int quietZoneModules = 1;

const Logger& qrLogger() {
    static const Logger logger = sharedViewLogger("QRCode");
    return logger;
}

// Only the exact capital letters are accepted; lower case or any other text gives no picture.
std::optional<QRecLevel> correctionLevelFrom(std::string_view level) {
    if (level == "L") {
        return QR_ECLEVEL_L;
    }
    if (level == "M") {
        return QR_ECLEVEL_M;
    }
    if (level == "Q") {
        return QR_ECLEVEL_Q;
    }
    if (level == "H") {
        return QR_ECLEVEL_H;
    }
    return std::nullopt;
}

} // namespace

std::optional<QImage> QRCode::cgImage(std::string_view text, std::string_view correctionLevel, double scale) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(nullptr, &QRcode_free);
    if (auto level = correctionLevelFrom(correctionLevel); level && !text.empty() && text.size() <= INT_MAX) {
        // Version 0 lets the library pick the smallest symbol that fits. It returns null when the
        // data does not fit at that level, which the check below catches.
        code.reset(QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, *level));
    }
    if (!code) {
        qrLogger().w("CIQRCodeGenerator produced no output image", __FILE__, sourceFunction, __LINE__);
        return std::nullopt;
    }

    // For example, a 21-module symbol becomes 23 modules with the quiet zone, which is a 184-pixel
    // square at scale 8.
    const int modules = code->width + 2 * quietZoneModules;
    const double sideExact = modules * scale;
    if (!std::isfinite(scale) || scale <= 0 || sideExact > maxSidePixels) {
        qrLogger().w("CIContext failed to rasterize QR CIImage", __FILE__, sourceFunction, __LINE__);
        return std::nullopt;
    }
    // A fractional scale covers the last module partly; the picture takes the whole pixel.
    const int side = std::max(1, static_cast<int>(std::ceil(sideExact - 1e-9)));
    QImage picture(side, side, QImage::Format_Grayscale8);
    if (picture.isNull()) {
        qrLogger().w("CIContext failed to rasterize QR CIImage", __FILE__, sourceFunction, __LINE__);
        return std::nullopt;
    }
    // Nearest neighbour: every pixel takes the module its top-left corner falls in.
    std::vector<int> moduleOf(static_cast<std::size_t>(side));
    for (int p = 0; p < side; ++p) {
        // The clamp keeps floating-point rounding from sending the last pixel one module too far;
        // at scale 2.5, pixel 57 maps to floor(22.8) = 22, the last of 23 modules.
        moduleOf[static_cast<std::size_t>(p)] = std::min(modules - 1, static_cast<int>(std::floor(p / scale)));
    }
    for (int y = 0; y < side; ++y) {
        auto* row = picture.scanLine(y);
        const int my = moduleOf[static_cast<std::size_t>(y)] - quietZoneModules;
        for (int x = 0; x < side; ++x) {
            const int mx = moduleOf[static_cast<std::size_t>(x)] - quietZoneModules;
            // Quiet-zone pixels fall outside 0..width-1 and stay light; inside the symbol, the low
            // bit of each module byte marks it dark.
            bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                        (code->data[my * code->width + mx] & 1) != 0;
            row[x] = dark ? 0 : 255;
        }
    }
    return picture;
}

std::optional<QPixmap> QRCode::image(std::string_view text, std::string_view correctionLevel, double scale) {
    auto bitmap = cgImage(text, correctionLevel, scale);
    if (!bitmap) {
        return std::nullopt;
    }
    auto pixmap = QPixmap::fromImage(*bitmap, Qt::NoFormatConversion);
    // With ratio 1, each bitmap pixel is one logical pixel, so each module shows as scale x scale
    // pixels.
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

} // namespace nvr
