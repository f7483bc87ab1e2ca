/*
 * Formats and routes log lines. e and w build one line from a UTC timestamp, the file and function
 * base names, the line number and the message. They send it to the system log and store a copy
 * with a level prefix in the shared LogBuffer. w_throttled asks a WarningThrottle, keyed by file
 * and line, whether to emit and how many were held back.
 */
#include "NvrLog/Logger.hpp"

#include "NvrLog/LogBuffer.hpp"
#include "NvrLog/WarningThrottle.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace nvr {

namespace logformat {

namespace {
// The first piece of `text` split at `separator` with empty pieces dropped, or empty when none remains.
std::string_view firstPiece(std::string_view text, char separator) {
    // Leading separators are skipped, so "..x.y" gives "x" and "(((" gives an empty view.
    auto start = text.find_first_not_of(separator);
    if (start == std::string_view::npos) {
        return {};
    }
    auto end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}
} // namespace

std::string_view fileBase(std::string_view file) {
    // Trailing slashes are dropped first: "src/Logger.cpp/" gives "Logger". A text made only of
    // slashes comes back unchanged.
    auto end = file.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return file;
    }
    auto trimmed = file.substr(0, end + 1);
    auto slash = trimmed.rfind('/');
    auto last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    auto base = firstPiece(last, '.');
    // ".hidden" gives "hidden", since firstPiece skips the leading dot; "..." leaves nothing, so
    // the whole identifier is returned.
    return base.empty() ? file : base;
}

std::string_view functionBase(std::string_view function) {
    auto base = firstPiece(function, '(');
    return base.empty() ? function : base;
}

std::string currentTimestamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[40];
    // Milliseconds are truncated: a line never carries a time that has not yet come.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000));
    return text;
}

std::string line(std::string_view timestamp, std::string_view file, std::string_view function, std::uint64_t lineNumber,
                 std::string_view message) {
    auto fileName = fileBase(file);
    auto functionName = functionBase(function);
    char number[24];
    // to_chars writes no terminator, so the returned end pointer bounds the digits. Any 64-bit
    // value fits in 24 bytes, since it has at most 20 digits.
    auto numberEnd = std::to_chars(number, number + sizeof number, lineNumber).ptr;
    std::string text;
    text.reserve(timestamp.size() + fileName.size() + functionName.size() + message.size() + 24);
    text.append(timestamp)
        .append(" ")
        .append(fileName)
        .append(":")
        .append(number, numberEnd)
        .append(" ")
        .append(functionName)
        .append(" ")
        .append(message);
    return text;
}

} // namespace logformat

Logger::Logger(std::string subsystem, std::string category, WarningThrottle* throttle)
    : system_(std::move(subsystem), std::move(category)), throttle_(throttle) {}

Logger Logger::pellucam(std::string category) {
    return Logger(std::string(pellucamSubsystem), std::move(category));
}

Logger Logger::manager(std::string category) {
    return Logger(std::string(managerSubsystem), std::move(category));
}

void Logger::e(std::string_view message, std::string_view file, std::string_view function, std::uint64_t line) const {
    // Errors go to the system log's fault level, while warnings in w go to its error level.
    record(platform::LogLevel::fault, "[E] ", message, file, function, line);
}

void Logger::w(std::string_view message, std::string_view file, std::string_view function, std::uint64_t line) const {
    record(platform::LogLevel::error, "[W] ", message, file, function, line);
}

void Logger::t(std::string_view, std::string_view, std::string_view, std::uint64_t) const {}

void Logger::w_throttled(std::string_view message, double intervalSeconds, std::string_view file,
                         std::string_view function, std::uint64_t line) const {
    std::string key;
    key.reserve(file.size() + 24);
    // The key is file and line only, so one call site shares one throttle entry whatever its
    // message or function.
    key.append(file).append(":").append(std::to_string(line));
    auto& throttle = throttle_ ? *throttle_ : WarningThrottle::shared();
    // An empty result means suppress this warning. 0 means nothing was held back; any other value
    // is the held-back count.
    auto held = throttle.admit(key, intervalSeconds);
    if (!held) {
        return;
    }
    if (*held == 0) {
        w(message, file, function, line);
        return;
    }
    std::string text(message);
    text.append(" (suppressed ").append(std::to_string(*held)).append("\u00D7)");
    w(text, file, function, line);
}

void Logger::record(platform::LogLevel level, std::string_view prefix, std::string_view message, std::string_view file,
                  std::string_view function, std::uint64_t line) const {
    // One timestamp is taken per call, so the system log and the buffer receive the same text,
    // differing only by the prefix.
    auto text = logformat::line(logformat::currentTimestamp(), file, function, line, message);
    system_.log(level, text);
    std::string stored;
    stored.reserve(prefix.size() + text.size());
    stored.append(prefix).append(text);
    LogBuffer::shared().append(std::move(stored));
}

} // namespace nvr
