/*
 * Supports the feedback report. One table maps feedback types to raw values and subject prefixes.
 * The log section is built from the shared buffer plus extra labelled sections, and the report
 * text is composed for the clipboard. A picked screenshot is decoded with Qt and converted to
 * RGB888. It is encoded as HEIC when allowed and an HEVC encoder exists, otherwise as JPEG. It is
 * then written under a unique name into an owner-only directory.
 */
#include "NvrLog/UI/FeedbackHelpers.hpp"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUuid>

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nvr {

namespace fs = std::filesystem;

namespace {

// raw is the stored value that feedbackTypeFromRawValue parses back; prefix starts the report
// subject.
struct FeedbackTypeInfo {
    FeedbackType type;
    std::string_view raw;
    std::string_view prefix;
};
constexpr std::array<FeedbackTypeInfo, 3> feedbackTypeTable = {{
    {FeedbackType::feedback, "Feedback", "Feedback"},
    {FeedbackType::bugReport, "Bug Report", "Bug"},
    {FeedbackType::featureRequest, "Feature Request", "Feature Request"},
}};

// Falls back to the first row, so a type value outside the table reads as plain Feedback.
const FeedbackTypeInfo& infoOf(FeedbackType type) {
    for (const auto& info : feedbackTypeTable) {
        if (info.type == type) {
            return info;
        }
    }
    return feedbackTypeTable[0];
}

// ---- screenshot copies ----

constexpr int heicQuality = 70;
constexpr int jpegQuality = 85;

// The per-user directory for screenshot copies: created owner-only, and refused when something else sits
// at its name (another user's directory, a symbolic link, a file).
std::optional<fs::path> privateTemporaryDirectory() {
    // TMPDIR is used only when it is an absolute path; otherwise /tmp is the base. The effective
    // user id in the name keeps users apart.
    fs::path base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') {
        base = tmp;
    }
    auto dir = base / ("vantorix-manager-" + std::to_string(::geteuid()));
    // EEXIST is accepted so a directory from an earlier run is reused; the lstat below then
    // decides whether what exists is acceptable.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    struct stat st {};
    // lstat rather than stat, so a symbolic link at the name is seen as a link and refused instead
    // of followed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    // An existing directory with any group or other permission bits is narrowed to 0700; if chmod
    // fails, the directory is refused.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return std::nullopt;
    }
    return dir;
}

fs::path newScreenshotName(const fs::path& dir, std::string_view extension) {
    // A random UUID per copy keeps names distinct, so the O_EXCL create below does not run into an
    // earlier copy.
    auto uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return dir / ("feedback-screenshot-" + uuid + std::string(extension));
}

// Writes bytes to a file that must not exist yet, readable by the owner only.
bool writeNewPrivateFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // O_EXCL with O_NOFOLLOW makes the open fail when anything, a link included, already has this
    // name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried; any other error or a zero-byte write ends the loop with
        // the file short.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    bool ok = written == bytes.size();
    // close runs on every path after open, and a failing close also counts as a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        // A cut-off picture helps nobody.
        ::unlink(path.c_str());
    }
    return ok;
}

std::optional<std::vector<std::uint8_t>> encodeHeic(const QImage& rgb) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    if (!context) {
        return std::nullopt;
    }
    heif_encoder* rawEncoder = nullptr;
    // Fails when no HEVC encoder is available; the caller then falls back to JPEG.
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok ||
        rawEncoder == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, &heif_encoder_release);
    if (heif_encoder_set_lossy_quality(encoder.get(), heicQuality).code != heif_error_Ok) {
        return std::nullopt;
    }

    heif_image* rawImage = nullptr;
    // One interleaved RGB plane of 8 bits per channel matches the RGB888 layout of the source
    // image.
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage)
                .code != heif_error_Ok ||
        rawImage == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr) {
        return std::nullopt;
    }
    // Rows are copied one at a time because both the heif stride and QImage's bytes per line may
    // exceed width × 3. For example, width 1001 gives 3003 pixel bytes per row.
    const auto rowBytes = static_cast<std::size_t>(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y), rowBytes);
    }

    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &handle).code != heif_error_Ok) {
        return std::nullopt;
    }
    // The handle is not needed after encoding; the encoded image stays in the context, which is
    // written out below.
    heif_image_handle_release(handle);

    std::vector<std::uint8_t> bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // The lambda captures nothing, so it converts to the plain function pointer the writer needs.
    // The output vector is passed in through userdata.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) -> heif_error {
        auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
        const auto* p = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), p, p + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok || bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const QImage& rgb) {
    // tjInitCompress gives a null handle on failure, which the next check catches.
    std::unique_ptr<void, decltype(&tjDestroy)> compressor(tjInitCompress(), &tjDestroy);
    if (!compressor) {
        return std::nullopt;
    }
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // bytesPerLine is passed as the pitch, so padded rows are read correctly. The image uses 4:2:0
    // subsampling at jpegQuality.
    int rc = tjCompress2(compressor.get(), rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()),
                         rgb.height(), TJPF_RGB, &jpeg, &size, TJSAMP_420, jpegQuality, TJFLAG_ACCURATEDCT);
    // The buffer is taken into ownership before rc is checked, so it is freed on every path.
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, &tjFree);
    if (rc != 0 || jpeg == nullptr || size == 0) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
}

} // namespace

std::string_view rawValue(FeedbackType type) {
    return infoOf(type).raw;
}

std::string_view subjectPrefix(FeedbackType type) {
    return infoOf(type).prefix;
}

std::optional<FeedbackType> feedbackTypeFromRawValue(std::string_view raw) {
    for (const auto& info : feedbackTypeTable) {
        if (info.raw == raw) {
            return info.type;
        }
    }
    return std::nullopt;
}

std::optional<std::string> buildFeedbackLogSection(bool includeLogs,
                                                   const std::vector<FeedbackLogSection>& additionalSections,
                                                   const LogBuffer& buffer) {
    if (!includeLogs) {
        return std::nullopt;
    }
    // Buffered lines come first. Each non-empty extra section follows after a blank line and a
    // "--- label ---" heading. An empty section adds nothing, not even its heading.
    auto lines = buffer.recent();
    for (const auto& section : additionalSections) {
        if (section.lines.empty()) {
            continue;
        }
        lines.emplace_back();
        lines.push_back("--- " + section.label + " ---");
        lines.insert(lines.end(), section.lines.begin(), section.lines.end());
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    // When everything joins to an empty text, no log section is produced at all, not even its
    // heading.
    if (joined.empty()) {
        return std::nullopt;
    }
    return "--- Recent Logs ---\n" + joined;
}

std::string feedbackReportText(std::string_view subject, std::string_view body) {
    // The report is "Subject: " with the subject, a blank line, then the body.
    std::string text = "Subject: ";
    text += subject;
    text += "\n\n";
    text += body;
    return text;
}

void copyFeedbackToClipboard(std::string_view subject, std::string_view body, platform::desktop::Clipboard& clipboard) {
    clipboard.setText(QString::fromStdString(feedbackReportText(subject, body)));
}

std::optional<fs::path> pickScreenshot(const std::vector<std::string>& contentTypes,
                                       platform::desktop::FilePanels& panels) {
    platform::desktop::OpenPanelOptions options;
    options.message = QStringLiteral("Choose a screenshot to attach to your report");
    options.prompt = QStringLiteral("Attach");
    // Each content type is passed to the open panel as a MIME type filter.
    for (const auto& type : contentTypes) {
        options.mimeTypes << QString::fromStdString(type);
    }
    return panels.chooseFile(options);
}

bool heicEncodingAvailable() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::optional<fs::path> reencodeScreenshotForMail(const fs::path& image, const ScreenshotEncodingOptions& options) {
    // decodeName turns the native path bytes into a QString using the platform's file-name
    // encoding.
    QImageReader reader(QFile::decodeName(image.c_str()));
    QImage loaded = reader.read();
    if (loaded.isNull()) {
        return std::nullopt;
    }
    // Both encoders read three bytes per pixel in R, G, B order, which Format_RGB888 provides
    // whatever the source format was.
    const QImage rgb = loaded.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        return std::nullopt;
    }

    // A directory given by the caller is used as it is; only the default one is created and
    // checked.
    auto dir = options.directory.empty() ? privateTemporaryDirectory() : std::optional(options.directory);
    if (!dir) {
        return std::nullopt;
    }

    // Where no HEIC can be made (no HEVC encoder, or it refuses this picture), JPEG still gets the
    // screenshot to the report.
    if (options.allowHeic && heicEncodingAvailable()) {
        if (auto heic = encodeHeic(rgb)) {
            auto path = newScreenshotName(*dir, ".heic");
            if (writeNewPrivateFile(path, *heic)) {
                return path;
            }
        }
    }
    // JPEG is reached when HEIC is not allowed, has no encoder, fails to encode, or its file
    // cannot be written.
    auto jpeg = encodeJpeg(rgb);
    if (!jpeg) {
        return std::nullopt;
    }
    // A fresh name is generated here, so the JPEG gets its own name, not the HEIC one.
    auto path = newScreenshotName(*dir, ".jpg");
    if (!writeNewPrivateFile(path, *jpeg)) {
        return std::nullopt;
    }
    return path;
}

} // namespace nvr
