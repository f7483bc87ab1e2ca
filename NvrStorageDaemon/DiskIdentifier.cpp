/*
 * Works out a stable UUID for this machine. It first tries the machine-id file, which must hold 32
 * hex digits and is reformatted as an upper-case dashed UUID. Failing that, it takes the
 * user-defaults value under an exclusive file lock, making and storing a random UUID when none is
 * stored or the stored value does not parse. machineUUID caches the result for the process with
 * std::call_once.
 */
#include "NvrStorageDaemon/DiskIdentifier.hpp"

#include "NvrLog/Logger.hpp"
#include "Platform/System/UserDefaults.hpp"
#include "Platform/Text/Uuid.hpp"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace nvr::DiskIdentifier {
namespace {

const Logger& logger() {
    static const Logger instance = Logger::pellucam("DiskIdentifier");
    return instance;
}

std::optional<std::string> platformUUID(const std::filesystem::path& machineIdPath) {
    std::ifstream in(machineIdPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads at most 64 bytes; gcount trims the buffer to what was actually read, so a short file
    // is handled.
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The file ends with a newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.size() != 32 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    std::string dashed;
    // Dashes go before indices 8, 12, 16 and 20, and letters are upper-cased. For example
    // "0123456789abcdef0123456789abcdef" becomes "01234567-89AB-CDEF-0123-456789ABCDEF".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            dashed += '-';
        dashed += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return dashed;
}

// Keeps two processes that find no stored UUID at the same moment from storing two different ones.
class DefaultsLock {
public:
    explicit DefaultsLock(const std::filesystem::path& defaultsPath) {
        std::error_code ignored;
        std::filesystem::create_directories(defaultsPath.parent_path(), ignored);
        auto lockPath = defaultsPath;
        lockPath += ".lock";
        // The lock file sits beside the defaults file with ".lock" appended. flock blocks until no
        // other process holds it. If open fails, the constructor goes on without a lock.
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    // Closing the descriptor releases the flock.
    ~DefaultsLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DefaultsLock(const DefaultsLock&) = delete;
    DefaultsLock& operator=(const DefaultsLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

Sources standardSources() {
    return {"/etc/machine-id", platform::UserDefaults::standardPath()};
}

std::string resolveMachineUUID(const Sources& sources) {
    if (auto uuid = platformUUID(sources.machineIdPath))
        return *uuid;

    const platform::UserDefaults defaults(sources.userDefaultsPath);
    // The lock is taken before the stored value is read and held until return, so read, check and
    // write act as one step across processes.
    DefaultsLock lock(sources.userDefaultsPath);
    // An empty or malformed stored value would name the items after garbage for good: it is replaced.
    if (auto stored = defaults.string(synthesizedMachineUUIDKey); stored && platform::Uuid::parse(*stored))
        return *stored;
    auto made = platform::Uuid::random().string();
    // A failed write is only logged and the new UUID is still returned. It then lasts only for
    // this process, so a later process makes another.
    try {
        defaults.setString(synthesizedMachineUUIDKey, made);
    } catch (const std::exception& error) {
        logger().w(std::string("cannot keep the machine UUID: ") + error.what());
    }
    return made;
}

std::string machineUUID() {
    static std::once_flag once;
    static std::string uuid;
    // If resolveMachineUUID throws, call_once leaves the flag unset and the next call tries again.
    std::call_once(once, [] { uuid = resolveMachineUUID(standardSources()); });
    return uuid;
}

} // namespace nvr::DiskIdentifier
