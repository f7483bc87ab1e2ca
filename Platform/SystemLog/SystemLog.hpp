#pragma once

// The system-log sink: one line per message on stderr, and syslog(3) as well when stderr is not a
// terminal (a service or a desktop launch, where nobody reads stderr).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Ordered from least to most severe, so a minimum level can be compared.
enum class LogLevel : std::uint8_t { debug, info, defaultLevel, error, fault };

// "debug", "info", "default", "error", "fault".
std::string_view logLevelName(LogLevel level);

class SystemLog {
public:
    // Where lines go. The default output writes stderr (and syslog when stderr is not a terminal).
    using Output = std::function<void(LogLevel level, std::string_view subsystem, std::string_view category,
                                      std::string_view message)>;

    SystemLog(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(LogLevel level) const;
    // Writes the message when its level is enabled; never throws.
    void log(LogLevel level, std::string_view message) const;

    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::defaultLevel, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }

    // Process-wide: messages below this level are dropped. Debug messages are off by default.
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

    // Process-wide: replaces the output and returns the previous one; an empty function restores the
    // default output. Meant for tests that need to see what was written.
    static Output setOutput(Output output);

    // The stderr line of the default output: "<level> [<subsystem>:<category>] <message>".
    static std::string formatLine(LogLevel level, std::string_view subsystem, std::string_view category,
                                  std::string_view message);

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace platform
