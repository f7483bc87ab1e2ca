#pragma once

// Leveled logging. Warnings (`w`) and errors (`e`) go to the system log and, with a "[W] " or "[E] "
// prefix, into LogBuffer::shared() for the feedback report; trace (`t`) writes nothing anywhere.
// Informational and debug messages go to the system log only, through info() and debug().
//
// Call sites pass only the message; file, function and line are taken where the call is written:
//     logger.w("Status poll failed: " + error.userMessage());
// or through the macros below, which use __FILE__, __func__ and __LINE__.
//
// Hosts and URLs in messages go through maskedForLogging (NvrLog/Redaction.hpp) first.

#include "Platform/SystemLog/SystemLog.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace nvr {

class WarningThrottle;

class Logger {
public:
    static constexpr std::string_view pellucamSubsystem = "Pellucam";
    static constexpr std::string_view managerSubsystem = "com.vantorix.manager";

    // `throttle` serves w_throttled; null means WarningThrottle::shared().
    Logger(std::string subsystem, std::string category, WarningThrottle* throttle = nullptr);

    // The networking, media and Storage Server types: subsystem "Pellucam", the type name as category.
    static Logger pellucam(std::string category);
    // The Manager app's types: subsystem "com.vantorix.manager" with a short category.
    static Logger manager(std::string category);

    // file, function and line default to the caller's: __builtin_FUNCTION() is the bare name, as __func__ gives
    // it (std::source_location would give the whole signature).
    void e(std::string_view message, std::string_view file = __builtin_FILE(),
           std::string_view function = __builtin_FUNCTION(), std::uint64_t line = __builtin_LINE()) const;

    void w(std::string_view message, std::string_view file = __builtin_FILE(),
           std::string_view function = __builtin_FUNCTION(), std::uint64_t line = __builtin_LINE()) const;

    // Trace: deliberately writes nothing.
    void t(std::string_view message, std::string_view file = __builtin_FILE(),
           std::string_view function = __builtin_FUNCTION(), std::uint64_t line = __builtin_LINE()) const;

    // A warning at most once per `intervalSeconds` for each call site (file and line); the next one that is
    // let through says how many were held back: "<message> (suppressed N×)".
    void w_throttled(std::string_view message, double intervalSeconds, std::string_view file = __builtin_FILE(),
                     std::string_view function = __builtin_FUNCTION(), std::uint64_t line = __builtin_LINE()) const;

    // System log only; never stored in LogBuffer.
    void info(std::string_view message) const { system_.info(message); }
    void debug(std::string_view message) const { system_.debug(message); }
    void notice(std::string_view message) const { system_.notice(message); }

    const std::string& subsystem() const { return system_.subsystem(); }
    const std::string& category() const { return system_.category(); }

private:
    void record(platform::LogLevel level, std::string_view prefix, std::string_view message, std::string_view file,
              std::string_view function, std::uint64_t line) const;

    platform::SystemLog system_;
    WarningThrottle* throttle_;
};

// The parts of a stored line, exposed for the feedback report and for tests.
namespace logformat {
// Last path piece of a file identifier, up to its first "."; the identifier whole when nothing remains.
std::string_view fileBase(std::string_view file);
// A function name up to its first "(" (leading "(" skipped); the name whole when nothing remains.
std::string_view functionBase(std::string_view function);
// The current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string currentTimestamp();
// "<time> <file base>:<line> <function base> <message>", without a level prefix.
std::string line(std::string_view timestamp, std::string_view file, std::string_view function, std::uint64_t lineNumber,
                 std::string_view message);
} // namespace logformat

} // namespace nvr

#define NVR_LOG_E(logger, message) (logger).e((message), __FILE__, __func__, __LINE__)
#define NVR_LOG_W(logger, message) (logger).w((message), __FILE__, __func__, __LINE__)
#define NVR_LOG_T(logger, message) (logger).t((message), __FILE__, __func__, __LINE__)
#define NVR_LOG_W_THROTTLED(logger, message, intervalSeconds)                                                          \
    (logger).w_throttled((message), (intervalSeconds), __FILE__, __func__, __LINE__)
