#pragma once

#include "BuildInfo.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "Platform/Desktop/Clipboard.hpp"
#include "Platform/Desktop/FilePanels.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

// The kind of a feedback report; its raw value is also its display title and its id.
enum class FeedbackType { feedback, bugReport, featureRequest };

inline constexpr std::array<FeedbackType, 3> allFeedbackTypes = {FeedbackType::feedback, FeedbackType::bugReport,
                                                                 FeedbackType::featureRequest};

std::string_view rawValue(FeedbackType type);
inline std::string_view id(FeedbackType type) {
    return rawValue(type);
}
// The word that starts the report's subject line, e.g. "Bug".
std::string_view subjectPrefix(FeedbackType type);
// Exactly one of the three raw values (case-sensitive, whole text); nothing for any other text.
std::optional<FeedbackType> feedbackTypeFromRawValue(std::string_view raw);

// Extra lines appended to the recent-log section under their own heading.
struct FeedbackLogSection {
    std::string label;
    std::vector<std::string> lines;
};

// "--- Recent Logs ---" and the buffered warning and error lines, then each non-empty section under
// "--- <label> ---" after an empty line. Nothing when includeLogs is false or there is no line at all.
std::optional<std::string> buildFeedbackLogSection(bool includeLogs,
                                                   const std::vector<FeedbackLogSection>& additionalSections,
                                                   const LogBuffer& buffer = LogBuffer::shared());

// Where feedback reports are sent; set at build time (VT_SUPPORT_EMAIL).
inline constexpr std::string_view supportEmail = build_info::supportEmail;

// "Subject: " + subject + two line feeds + body: the text of a report as copied and saved.
std::string feedbackReportText(std::string_view subject, std::string_view body);

// Replaces the clipboard's content with the report text.
void copyFeedbackToClipboard(std::string_view subject, std::string_view body,
                             platform::desktop::Clipboard& clipboard = platform::desktop::systemClipboard());

// Asks the user for one screenshot file of the given MIME types ("image/png"); nothing when cancelled.
// Main thread only (modal panel).
std::optional<std::filesystem::path>
pickScreenshot(const std::vector<std::string>& contentTypes,
               platform::desktop::FilePanels& panels = platform::desktop::systemFilePanels());

struct ScreenshotEncodingOptions {
    // Where the copy goes; empty means the per-user directory "<TMPDIR or /tmp>/vantorix-manager-<uid>",
    // created owner-only on first use.
    std::filesystem::path directory;
    // False skips HEIC as if no HEVC encoder were installed.
    bool allowHeic = true;
};

// True when libheif has an HEVC encoder here.
bool heicEncodingAvailable();

// A small copy of the image for mailing: HEIC at quality 0.7 where an HEVC encoder is available, else JPEG
// at 0.85, in a new owner-only file named "feedback-screenshot-<UUID>.heic" (or ".jpg"). Nothing when the
// file is not a readable image or nothing could be written. The copy is left for the caller to remove.
std::optional<std::filesystem::path> reencodeScreenshotForMail(const std::filesystem::path& image,
                                                               const ScreenshotEncodingOptions& options = {});

// Asks where to save the report (suggesting suggestedName) and writes text there as UTF-8, replacing the
// file atomically. Nothing when cancelled or when writing failed (then an error is logged).
// Main thread only (modal panel).
std::optional<std::filesystem::path>
saveFeedbackReportToFile(std::string_view text, std::string_view suggestedName,
                         platform::desktop::FilePanels& panels = platform::desktop::systemFilePanels());

} // namespace nvr
