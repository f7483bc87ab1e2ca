/*
 * Sends messages from SystemLog objects through one process-wide minimum level and one
 * process-wide output. log checks the level, copies the shared output pointer under gOutputMutex,
 * and calls it after releasing the lock. A null pointer means defaultOutput, which writes the
 * formatLine text to stderr, and to syslog too when stderr is not a terminal.
 */
#include "Platform/SystemLog/SystemLog.hpp"

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include <syslog.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<LogLevel> gMinimumLevel{LogLevel::info};

std::mutex gOutputMutex;
// Held as a shared_ptr so a running log call keeps its copy alive while setOutput installs
// another.
std::shared_ptr<const SystemLog::Output> gOutput; // null: the default output

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    // defaultLevel maps to LOG_NOTICE, and so does any value outside the enumerators.
    case LogLevel::defaultLevel:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// One write(2) per line so that lines from several threads or processes never interleave.
void writeAll(int fd, std::string_view data) {
    // Resumes after partial writes and retries on EINTR; any other error drops the rest of the
    // line.
    while (!data.empty()) {
        auto written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool stderrIsTerminal() {
    // Tested once, on the first call, so a later redirection of stderr goes unnoticed.
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return terminal;
}

void defaultOutput(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
    auto line = SystemLog::formatLine(level, subsystem, category, message);
    line.push_back('\n');
    writeAll(STDERR_FILENO, line);
    if (!stderrIsTerminal()) {
        std::string text;
        text.reserve(subsystem.size() + category.size() + message.size() + 4);
        // The syslog text leaves out the level name because the priority carries it. The "%s"
        // format keeps a "%" in the message from being read as a format.
        text.append("[").append(subsystem).append(":").append(category).append("] ").append(message);
        ::syslog(syslogPriority(level), "%s", text.c_str());
    }
}

} // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::defaultLevel:
        return "default";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "default";
}

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool SystemLog::isEnabled(LogLevel level) const {
    // Relies on the enum order: with the minimum at info, debug (0) is below info (1) and is
    // dropped.
    return level >= gMinimumLevel.load(std::memory_order_relaxed);
}

void SystemLog::log(LogLevel level, std::string_view message) const {
    if (!isEnabled(level)) {
        return;
    }
    std::shared_ptr<const Output> output;
    {
        std::lock_guard lock(gOutputMutex);
        // The output is called only after the lock is released, so an output that logs or calls
        // setOutput does not wait on the mutex.
        output = gOutput;
    }
    try {
        if (output) {
            (*output)(level, subsystem_, category_, message);
        } else {
            defaultOutput(level, subsystem_, category_, message);
        }
    } catch (...) {
        // Logging must never take its caller down.
    }
}

void SystemLog::setMinimumLevel(LogLevel level) {
    gMinimumLevel.store(level, std::memory_order_relaxed);
}

LogLevel SystemLog::minimumLevel() {
    return gMinimumLevel.load(std::memory_order_relaxed);
}

SystemLog::Output SystemLog::setOutput(Output output) {
    auto replacement = output ? std::make_shared<const Output>(std::move(output)) : nullptr;
    std::lock_guard lock(gOutputMutex);
    auto previous = std::exchange(gOutput, std::move(replacement));
    // A null previous output comes back as an empty function, so passing the result back to
    // setOutput restores the default.
    return previous ? *previous : Output{};
}

std::string SystemLog::formatLine(LogLevel level, std::string_view subsystem, std::string_view category,
                                  std::string_view message) {
    auto name = logLevelName(level);
    std::string line;
    line.reserve(name.size() + subsystem.size() + category.size() + message.size() + 5);
    line.append(name).append(" [").append(subsystem).append(":").append(category).append("] ").append(message);
    return line;
}

} // namespace platform
