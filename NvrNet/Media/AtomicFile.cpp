/*
 * Writes a whole byte buffer to a path through a temporary sibling file. The file is synced and
 * then renamed over the path, so the path holds either the old file or the complete new one.
 */
#include "NvrNet/Media/AtomicFile.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvr {

void replaceFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "create " + temporary);
    }
    auto fail = [&](int error, const char* call, bool open) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), call);
    };
    // mkostemp creates the file owner-only; fchmod, which the umask does not affect, opens it to
    // reading by group and others before it replaces the target.
    if (::fchmod(fd, 0644) != 0) {
        fail(errno, "fchmod", true);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A write interrupted by a signal is retried, and partial writes continue from the
            // bytes already written.
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "write", true);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        fail(errno, "fsync", true);
    }
    if (::close(fd) != 0) {
        // The descriptor is already released here, so fail only unlinks the file.
        fail(errno, "close", false);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(errno, "rename", false);
    }
}

} // namespace nvr
