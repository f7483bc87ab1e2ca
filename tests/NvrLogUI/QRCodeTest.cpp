/*
 * Checks QR rendering by decoding each generated image with the external zbarimg tool, measuring
 * scaled images pixel by pixel, and confirming that each bad input yields no image and exactly one
 * warning line. decodeWithZbar writes the image to a temporary PNG, runs zbarimg on it and returns
 * the payload, or nullopt when nothing was read. The fixture skips every test when zbarimg is not
 * on the PATH. cgImage is expected to return a QImage, and image a pixmap of the same size.
 */
#include "NvrLog/UI/QRCode.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "support/LogLinesSince.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;
using nvr::QRCode;

namespace {

// Reads the code back with zbarimg, the way a phone camera would.
std::optional<std::string> decodeWithZbar(const QImage& image) {
    char pattern[] = "/tmp/vt-qr-XXXXXX.png";
    // A suffix length of 4 keeps ".png" after the X's are replaced, so the file keeps its
    // extension.
    int fd = mkstemps(pattern, 4);
    if (fd < 0) {
        return std::nullopt;
    }
    // Only the name is needed, since image.save reopens the file by path.
    close(fd);
    if (!image.save(QString::fromUtf8(pattern), "PNG")) {
        fs::remove(pattern);
        return std::nullopt;
    }
    // --raw prints just the payload, -q silences the summary, and -Sbinary asks for the bytes
    // without text conversion, so UTF-8 text compares exactly.
    std::string command = std::string("zbarimg --raw -q -Sbinary '") + pattern + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        std::size_t n = 0;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            output.append(buffer.data(), n);
        }
        // A non-zero exit, such as when no code was found, discards the output so the caller gets
        // nullopt.
        if (pclose(pipe) != 0) {
            output.clear();
        }
    }
    fs::remove(pattern);
    if (output.empty()) {
        return std::nullopt;
    }
    return output;
}

class QRCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (system("command -v zbarimg >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "zbarimg is not installed (zbar-tools)";
        }
    }
};

TEST_F(QRCodeTest, CodesReadBackToTheSameTextAtEveryLevel) {
    // A URL with query characters, non-ASCII UTF-8 and a 603-byte string must each decode back
    // exactly at all four correction levels.
    const std::vector<std::string> texts = {
        "https://example.com/invite?token=AbC123-_~&server=192.168.1.20:8443",
        "vantorix://join/Grüße ✓ 日本",
        std::string(600, 'x') + "end",
    };
    for (const auto& text : texts) {
        for (const char* level : {"L", "M", "Q", "H"}) {
            SCOPED_TRACE(text.substr(0, 40) + " @" + level);
            auto image = QRCode::cgImage(text, level, QRCode::defaultScale);
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(decodeWithZbar(*image), text);
        }
    }
}

TEST_F(QRCodeTest, ScaleMultipliesTheUnscaledSizeWithSharpModules) {
    const std::string link = "https://example.com/invite/42";
    auto unscaled = QRCode::cgImage(link, "M", 1);
    auto scaled = QRCode::cgImage(link, "M", QRCode::defaultScale);
    ASSERT_TRUE(unscaled && scaled);
    // defaultScale is expected to be 8.
    EXPECT_EQ(scaled->width(), 8 * unscaled->width());
    EXPECT_EQ(scaled->height(), 8 * unscaled->height());
    // A QR symbol is 17 + 4 * version modules wide, plus the quiet zone.
    const int symbol = unscaled->width() - 2;
    EXPECT_EQ((symbol - 17) % 4, 0);

    // Nearest neighbour: each module is a uniform 8x8 block of pure black or white.
    for (int my = 0; my < unscaled->height(); ++my) {
        for (int mx = 0; mx < unscaled->width(); ++mx) {
            const int expected = qGray(unscaled->pixel(mx, my));
            ASSERT_TRUE(expected == 0 || expected == 255);
            for (int dy = 0; dy < 8; ++dy) {
                for (int dx = 0; dx < 8; ++dx) {
                    ASSERT_EQ(qGray(scaled->pixel(mx * 8 + dx, my * 8 + dy)), expected) << "module " << mx << "," << my;
                }
            }
        }
    }

    auto pixmap = QRCode::image(link, "M", QRCode::defaultScale);
    ASSERT_TRUE(pixmap.has_value());
    EXPECT_EQ(pixmap->size(), scaled->size());
    // The pixmap must have a ratio of 1, so it is not marked for high-DPI scaling.
    EXPECT_EQ(pixmap->devicePixelRatio(), 1.0);
}

TEST_F(QRCodeTest, EachFailureGivesNothingAndOneWarning) {
    struct Case {
        const char* name;
        std::string text;
        std::string level;
        double scale;
        const char* warning;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first three cases are level failures and the last four are scale failures. Each must log
    // one "[W] " line with the " QRCode:" tag and the matching cgImage message.
    const std::vector<Case> cases = {
        {"unknown level", "hello", "X", 8, "CIQRCodeGenerator produced no output image"},
        {"lower-case level", "hello", "m", 8, "CIQRCodeGenerator produced no output image"},
        {"too long for level H", std::string(4000, 'a'), "H", 8, "CIQRCodeGenerator produced no output image"},
        {"zero scale", "hello", "M", 0, "CIContext failed to rasterize QR CIImage"},
        {"negative scale", "hello", "M", -2, "CIContext failed to rasterize QR CIImage"},
        {"NaN scale", "hello", "M", nan, "CIContext failed to rasterize QR CIImage"},
        {"absurd scale", "hello", "M", 1e9, "CIContext failed to rasterize QR CIImage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::LogLinesSince since;
        EXPECT_FALSE(QRCode::cgImage(c.text, c.level, c.scale).has_value());
        auto added = since.added();
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].rfind("[W] ", 0), 0u) << added[0];
        EXPECT_NE(added[0].find(" QRCode:"), std::string::npos) << added[0];
        EXPECT_NE(added[0].find(std::string(" cgImage ") + c.warning), std::string::npos) << added[0];

        // This runs after the warning count has been checked, so any warnings from image() are not
        // counted.
        EXPECT_FALSE(QRCode::image(c.text, c.level, c.scale).has_value());
    }
}

} // namespace
