#pragma once

// Doubles and scratch space shared by the feedback tests.

#include "NvrLog/LogBuffer.hpp"
#include "Platform/Desktop/FilePanels.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace feedback_testing {

namespace fs = std::filesystem;

// Answers each panel with the next scripted path (nullopt = the user cancelled) and keeps what it was asked.
class ScriptedPanels final : public platform::desktop::FilePanels {
public:
    std::deque<std::optional<fs::path>> answers;
    std::vector<platform::desktop::OpenPanelOptions> openRequests;
    std::vector<platform::desktop::SavePanelOptions> saveRequests;

    std::optional<fs::path> chooseFile(const platform::desktop::OpenPanelOptions& options) override {
        openRequests.push_back(options);
        return next();
    }
    std::optional<fs::path> chooseSaveLocation(const platform::desktop::SavePanelOptions& options) override {
        saveRequests.push_back(options);
        return next();
    }

private:
    std::optional<fs::path> next() {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A private scratch directory, removed afterwards.
struct ScratchDirectory {
    ScratchDirectory() {
        char pattern[] = "/tmp/vt-feedback-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchDirectory() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    fs::path path;
};

// Makes a directory unwritable even for root (immutable flag), or by mode for other users.
// Returns false when the file system does not allow it.
inline bool makeUnwritable(const fs::path& dir, bool unwritable) {
    if (::geteuid() != 0) {
        fs::permissions(dir, unwritable ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
        return true;
    }
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace feedback_testing
