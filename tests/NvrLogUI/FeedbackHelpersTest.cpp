// Before any Qt header: Qt's `emit` keyword macro would otherwise eat the logger's member of that name.
#include "NvrLog/Logger.hpp"

#include "FeedbackTestSupport.hpp"
#include "NvrLog/UI/FeedbackHelpers.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <libheif/heif.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using feedback_testing::ScratchDirectory;
using feedback_testing::ScriptedPanels;
using nvr::FeedbackLogSection;
using nvr::FeedbackType;

namespace {

// Each FeedbackType must match its raw string, its id, its subject prefix and its parse result,
// and allFeedbackTypes must list the three in the same order as this table.
TEST(FeedbackType, RawValuesPrefixesAndParsing) {
    struct Case {
        FeedbackType type;
        const char* raw;
        const char* prefix;
    };
    const std::vector<Case> cases = {
        {FeedbackType::feedback, "Feedback", "Feedback"},
        {FeedbackType::bugReport, "Bug Report", "Bug"},
        {FeedbackType::featureRequest, "Feature Request", "Feature Request"},
    };
    // Asserting the size first keeps the indexed loop from reading past allFeedbackTypes when the
    // two lists disagree.
    ASSERT_EQ(nvr::allFeedbackTypes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(nvr::allFeedbackTypes[i], c.type) << "declaration order";
        EXPECT_EQ(nvr::rawValue(c.type), c.raw);
        // id and rawValue are expected to return the same string for every type.
        EXPECT_EQ(nvr::id(c.type), c.raw);
        EXPECT_EQ(nvr::subjectPrefix(c.type), c.prefix);
        EXPECT_EQ(nvr::feedbackTypeFromRawValue(c.raw), c.type);
    }
    // Parsing must be exact. A short form, a different case, a trailing space, the empty string
    // and a partial name all give nullopt.
    for (const char* other : {"Bug", "bug report", "Bug Report ", "", "Feature"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(nvr::feedbackTypeFromRawValue(other), std::nullopt);
    }
}

// Each case fills a fresh LogBuffer and compares the assembled text. The format is a "--- Name
// ---" heading, then lines joined by newlines, with one blank line between sections and no
// trailing newline. Nothing is returned when logs are not wanted or when every source is empty. An
// empty buffer still gets its heading when some section has lines, but an empty section is dropped
// together with its heading.
TEST(FeedbackLogSection, BuildsFromBufferedLinesAndNonEmptySections) {
    struct Case {
        const char* name;
        bool includeLogs;
        std::vector<std::string> buffered;
        std::vector<FeedbackLogSection> sections;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"logs not wanted", false, {"A"}, {{"Daemon", {"C"}}}, std::nullopt},
        {"buffer and one section",
         true,
         {"A", "B"},
         {{"Daemon", {"C"}}},
         "--- Recent Logs ---\nA\nB\n\n--- Daemon ---\nC"},
        {"empty buffer, one section",
         true,
         {},
         {{"Daemon", {"C", "D"}}},
         "--- Recent Logs ---\n\n--- Daemon ---\nC\nD"},
        {"empty buffer, empty sections", true, {}, {{"Daemon", {}}, {"Other", {}}}, std::nullopt},
        {"nothing at all", true, {}, {}, std::nullopt},
        {"empty section adds no heading",
         true,
         {"A"},
         {{"Empty", {}}, {"Daemon", {"C"}}},
         "--- Recent Logs ---\nA\n\n--- Daemon ---\nC"},
        {"buffer only", true, {"[W] x", "[E] y"}, {}, "--- Recent Logs ---\n[W] x\n[E] y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer per case keeps lines from one case out of the next.
        nvr::LogBuffer buffer;
        for (const auto& line : c.buffered) {
            buffer.append(line);
        }
        EXPECT_EQ(nvr::buildFeedbackLogSection(c.includeLogs, c.sections, buffer), c.expected);
    }
}

TEST(FeedbackLogSection, ReadsTheProcessWideBufferByDefault) {
    // With no buffer argument, the function reads the process-wide buffer that the logger feeds,
    // so a warning is logged here first.
    nvr::Logger("com.vantorix.shared", "FeedbackTest").w("disk almost full");
    auto section = nvr::buildFeedbackLogSection(true, {});
    ASSERT_TRUE(section.has_value());
    // rfind at position 0 tests only for a prefix.
    EXPECT_EQ(section->rfind("--- Recent Logs ---\n", 0), 0u);
    // A w() line is expected to carry the "[W] " marker.
    EXPECT_NE(section->find("[W] "), std::string::npos);
    // Other tests may have left lines in the shared buffer, so the test checks only the heading
    // and that this newest message ends the section.
    EXPECT_EQ(section->substr(section->size() - std::string("disk almost full").size()), "disk almost full");
}

TEST(FeedbackHelpers, SupportAddressIsAnAddress) {
    // Checks only that an '@' is present.
    EXPECT_NE(nvr::supportEmail.find('@'), std::string_view::npos);
}

// The expected text is "Subject: " plus the subject, a blank line, then the body unchanged. With
// both empty it is "Subject: \n\n". Non-ASCII characters must survive the round trip through
// QString.
TEST(FeedbackHelpers, ClipboardHoldsSubjectLineBlankLineAndBody) {
    struct Case {
        std::string subject, body, expected;
    };
    const std::vector<Case> cases = {
        {"[Bug] Crash", "It crashed.\nTwice — ✓", "Subject: [Bug] Crash\n\nIt crashed.\nTwice — ✓"},
        {"", "", "Subject: \n\n"},
        {"", "body", "Subject: \n\nbody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case overwrites the real system clipboard and then reads back only what it just
        // wrote.
        nvr::copyFeedbackToClipboard(c.subject, c.body);
        EXPECT_EQ(platform::desktop::systemClipboard().text().toStdString(), c.expected);
    }
}

TEST(FeedbackHelpers, ScreenshotPickerAsksForOneImageWithTheFixedTexts) {
    // The first call is answered with a path and the second with nullopt, which stands for a
    // cancel. pickScreenshot must pass both results through and forward the MIME types it was
    // given.
    ScriptedPanels panels;
    panels.answers = {fs::path("/home/u/shot.png"), std::nullopt};
    EXPECT_EQ(nvr::pickScreenshot({"image/png", "image/jpeg"}, panels), fs::path("/home/u/shot.png"));
    EXPECT_EQ(nvr::pickScreenshot({"image/png"}, panels), std::nullopt);
    // Both requests are recorded, including the cancelled one.
    ASSERT_EQ(panels.openRequests.size(), 2u);
    EXPECT_EQ(panels.openRequests[0].message, QStringLiteral("Choose a screenshot to attach to your report"));
    EXPECT_EQ(panels.openRequests[0].prompt, QStringLiteral("Attach"));
    EXPECT_EQ(panels.openRequests[0].mimeTypes, QStringList({"image/png", "image/jpeg"}));
}

// ---- screenshot re-encoding ----

// Decodes a HEIC file through libheif into an RGB image.
QImage decodeHeic(const fs::path& file) {
    QImage result;
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // Read, handle and decode run in order through short-circuit &&. Any failure skips the later
    // steps and leaves result as a null image.
    if (heif_context_read_from_file(ctx, file.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        // The interleaved plane holds packed RGB rows that may be padded. Passing stride to QImage
        // makes it step over that padding.
        const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        int w = heif_image_get_width(image, heif_channel_interleaved);
        int h = heif_image_get_height(image, heif_channel_interleaved);
        // copy() is needed because this QImage only wraps libheif's buffer, and heif_image_release
        // below frees that buffer.
        result = QImage(plane, w, h, stride, QImage::Format_RGB888).copy();
    }
    // image and handle stay nullptr when their step was skipped, so only what was obtained is
    // released. The context is freed in every case.
    if (image) {
        heif_image_release(image);
    }
    if (handle) {
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return result;
}

QImage decodeCopy(const fs::path& file) {
    // The decoder is chosen by extension: .heic goes through libheif, and everything else through
    // QImage's own format plugins.
    if (file.extension() == ".heic") {
        return decodeHeic(file);
    }
    return QImage(QString::fromStdString(file.string()));
}

// Four flat quadrants: red, green, blue, white, so lossy coding keeps each colour recognisable.
QImage quadrants(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    // The right and bottom halves take w - w / 2 and h - h / 2. For w = 101 the halves are 50 and
    // 51 wide, so no column is left unpainted.
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    return image;
}

bool near(QColor a, QColor b) {
    // A tolerance under 40 per channel absorbs lossy compression. Alpha is not compared.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// sources holds the input pictures, and copies is the directory given to the reencoder, so a test
// can count exactly what reencoding left behind.
class ScreenshotReencodeTest : public ::testing::Test {
protected:
    fs::path writeSource(const QImage& image, const char* name, const char* format) {
        auto path = sources.path / name;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a helper that
        // returns a value. A failed save is still reported.
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
        return path;
    }
    static void expectPrivateCopy(const fs::path& copy, const std::string& extension) {
        // The name must be "feedback-screenshot-", then an upper-case hex UUID, then the
        // extension. The backslash escapes the extension's leading dot in the pattern.
        const std::regex name("feedback-screenshot-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\" +
                              extension);
        EXPECT_TRUE(std::regex_match(copy.filename().string(), name)) << copy;
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        // The copy must carry owner read and write bits only.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << copy;
    }

    ScratchDirectory sources;
    ScratchDirectory copies;
};

TEST_F(ScreenshotReencodeTest, CopiesDecodeBackToTheSamePicture) {
    struct Case {
        const char* name;
        int w, h;
        const char* format;
    };
    const std::vector<Case> cases = {
        {"png screenshot", 320, 200, "PNG"},
        {"odd size", 101, 77, "PNG"},
        {"jpeg source", 64, 48, "JPEG"},
    };
    // Every case runs twice, once allowing HEIC and once not. HEIC is expected only when it is
    // allowed and an encoder is available; otherwise the copy is JPEG.
    for (bool allowHeic : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (allowHeic ? " heic allowed" : " jpeg only"));
            // The same source name is used in both rounds, so the second round overwrites the
            // first round's source file.
            auto source = writeSource(quadrants(c.w, c.h), c.name, c.format);
            auto copy = nvr::reencodeScreenshotForMail(source, {copies.path, allowHeic});
            ASSERT_TRUE(copy.has_value());
            EXPECT_EQ(copy->parent_path(), copies.path);
            const bool heic = allowHeic && nvr::heicEncodingAvailable();
            expectPrivateCopy(*copy, heic ? ".heic" : ".jpg");

            QImage decoded = decodeCopy(*copy);
            ASSERT_FALSE(decoded.isNull());
            // The size must be kept exactly, including odd sizes such as 101x77.
            EXPECT_EQ(decoded.size(), QSize(c.w, c.h));
            // Sampling at the quarter points hits the middle of each quadrant, away from the edges
            // that lossy coding blurs. For 320x200 these are red at (80,50), green at (240,50),
            // blue at (80,150) and white at (240,150).
            EXPECT_TRUE(near(decoded.pixelColor(c.w / 4, c.h / 4), Qt::red));
            EXPECT_TRUE(near(decoded.pixelColor(3 * c.w / 4, c.h / 4), Qt::green));
            EXPECT_TRUE(near(decoded.pixelColor(c.w / 4, 3 * c.h / 4), Qt::blue));
            EXPECT_TRUE(near(decoded.pixelColor(3 * c.w / 4, 3 * c.h / 4), Qt::white));
        }
    }
}

// Uses a PNG written by a different encoder than Qt's. The test is skipped when convert is absent.
TEST_F(ScreenshotReencodeTest, ImageMagickPictureIsReencoded) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    auto source = sources.path / "magick.png";
    // xc: fills a 90x60 canvas with one colour. The path is single-quoted for the shell.
    ASSERT_EQ(std::system(("convert -size 90x60 xc:'#2060C0' '" + source.string() + "'").c_str()), 0);
    auto copy = nvr::reencodeScreenshotForMail(source, {copies.path});
    ASSERT_TRUE(copy.has_value());
    QImage decoded = decodeCopy(*copy);
    ASSERT_EQ(decoded.size(), QSize(90, 60));
    // The centre pixel must come back within tolerance of the fill colour.
    EXPECT_TRUE(near(decoded.pixelColor(45, 30), QColor(0x20, 0x60, 0xC0)));
}

// Two calls on one source must return distinct paths and leave two files, so a later copy never
// replaces an earlier one.
TEST_F(ScreenshotReencodeTest, EveryCallMakesAFreshFile) {
    auto source = writeSource(quadrants(40, 40), "a.png", "PNG");
    auto first = nvr::reencodeScreenshotForMail(source, {copies.path});
    auto second = nvr::reencodeScreenshotForMail(source, {copies.path});
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(copies.entries().size(), 2u);
}

TEST_F(ScreenshotReencodeTest, TinyPictureStillGetsACopy) {
    // Too small for some HEVC encoders; the JPEG path has to carry it then.
    auto source = writeSource(quadrants(1, 1), "dot.png", "PNG");
    auto copy = nvr::reencodeScreenshotForMail(source, {copies.path});
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(decodeCopy(*copy).size(), QSize(1, 1));
}

// A text file, an empty file and a missing path must each give nullopt, and copies must stay
// empty, so a failed decode leaves no partial output.
TEST_F(ScreenshotReencodeTest, UnreadableInputGivesNothingAndLeavesNoFile) {
    std::ofstream(sources.path / "notes.png") << "this is not a picture";
    std::ofstream(sources.path / "empty.png");
    for (const char* name : {"notes.png", "empty.png", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nvr::reencodeScreenshotForMail(sources.path / name, {copies.path}), std::nullopt);
    }
    EXPECT_TRUE(copies.entries().empty());
}

// The default place is a per-user directory under TMPDIR that nobody else can read or plant things in.
class ScreenshotDirectoryTest : public ScreenshotReencodeTest {
protected:
    // Saves TMPDIR and points it at the scratch copies directory. userDir is the expected per-user
    // directory, whose name ends in the effective uid; for uid 1000 it ends in "-1000".
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmpdir = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", copies.path.c_str(), 1);
        userDir = copies.path / ("vantorix-manager-" + std::to_string(::geteuid()));
    }
    // Restores or unsets TMPDIR so that later tests see the original environment.
    void TearDown() override {
        if (oldTmpdir) {
            setenv("TMPDIR", oldTmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    std::optional<std::string> oldTmpdir;
    fs::path userDir;
};

TEST_F(ScreenshotDirectoryTest, CreatesAnOwnerOnlyDirectory) {
    auto source = writeSource(quadrants(20, 20), "a.png", "PNG");
    // Called without options, so the per-user directory is used.
    auto copy = nvr::reencodeScreenshotForMail(source);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->parent_path(), userDir);
    struct stat st {};
    // lstat examines the directory entry itself, not the target of a link.
    ASSERT_EQ(::lstat(userDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ScreenshotDirectoryTest, TightensAnOpenDirectoryOfOurOwn) {
    // The chmod sets 0777 regardless of umask. Reencoding must tighten the directory to 0700
    // rather than reject it.
    fs::create_directory(userDir);
    ::chmod(userDir.c_str(), 0777);
    auto source = writeSource(quadrants(20, 20), "a.png", "PNG");
    ASSERT_TRUE(nvr::reencodeScreenshotForMail(source).has_value());
    struct stat st {};
    ASSERT_EQ(::lstat(userDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ScreenshotDirectoryTest, RefusesASymbolicLinkPlantedAtItsName) {
    ScratchDirectory elsewhere;
    // A link at the expected name must make the call fail, and nothing may be written in the
    // directory the link points to.
    fs::create_directory_symlink(elsewhere.path, userDir);
    auto source = writeSource(quadrants(20, 20), "a.png", "PNG");
    EXPECT_EQ(nvr::reencodeScreenshotForMail(source), std::nullopt);
    EXPECT_TRUE(elsewhere.entries().empty());
}

} // namespace
