#pragma once

// The user defaults: a small JSON object of settings in one file per user, read on every call and replaced
// atomically (a temporary file beside it, then a rename) on every write.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path path);

    // $XDG_CONFIG_HOME/vantorix/user-defaults.json, with ~/.config in place of an unset or relative
    // XDG_CONFIG_HOME.
    static std::filesystem::path standardPath();

    const std::filesystem::path& path() const { return path_; }

    // None when the file or the key is missing or the value is no JSON string. A file that is not a JSON
    // object reads as holding nothing.
    std::optional<std::string> string(std::string_view key) const;
    // Sets one key and keeps the others; creates the file and its folder when needed. Throws
    // std::runtime_error when the file cannot be written, or holds something other than a JSON object (which
    // is then left as it is).
    void setString(std::string_view key, std::string_view value) const;

private:
    std::filesystem::path path_;
};

} // namespace platform
