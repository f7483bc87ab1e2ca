/*
 * Keeps string settings as one JSON object in a file. string parses the whole file on every call,
 * and nothing is cached between calls. setString reads the file, changes one key and writes the
 * whole object back through writeAtomically.
 */
#include "Platform/System/UserDefaults.hpp"

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/value.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace platform {
namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    // The message ends with strerror of the current errno, which is the code of the call that just
    // failed.
    throw std::runtime_error("user defaults: " + what + " " + path.string() + ": " + std::strerror(errno));
}

void writeAtomically(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    auto temporary = path;
    temporary += ".XXXXXX";
    std::string pattern = temporary.string();
    // mkstemp fills in the XXXXXX and creates the file in the target's folder, so the rename below
    // stays on one filesystem. A reader then sees either the old content or the new, never a
    // partial write.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        fail("cannot create a file beside", path);
    std::size_t written = 0;
    // Loops over partial writes and retries on EINTR. An error or a zero-byte write removes the
    // temporary file before throwing.
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(pattern.c_str());
            fail("cannot write", pattern);
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync comes before the rename so the new data is on disk before the name points to it.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(pattern.c_str());
        fail("cannot write", pattern);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        ::unlink(pattern.c_str());
        fail("cannot replace", path);
    }
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path UserDefaults::standardPath() {
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is ignored; when HOME is also unset or empty, the file goes under
    // /tmp.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::filesystem::path(home) / ".config";
    else
        config = "/tmp";
    return config / "vantorix" / "user-defaults.json";
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto text = readFile(path_);
    if (!text)
        return std::nullopt;
    try {
        const auto json = parseJson(*text);
        const auto* object = json.if_object();
        if (!object)
            return std::nullopt;
        const auto* value = object->if_contains(key);
        if (!value || !value->is_string())
            return std::nullopt;
        return std::string(value->get_string());
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

void UserDefaults::setString(std::string_view key, std::string_view value) const {
    boost::json::object object;
    // A missing or empty file starts from an empty object.
    if (auto text = readFile(path_); text && !text->empty()) {
        try {
            auto json = parseJson(*text);
            // This runtime_error is not a JsonDecodeError, so it passes the catch below and the
            // file is left unwritten.
            if (!json.is_object())
                throw std::runtime_error("user defaults: " + path_.string() + " holds no JSON object");
            object = std::move(json.get_object());
        } catch (const JsonDecodeError& error) {
            throw std::runtime_error("user defaults: " + path_.string() + " is not JSON: " + error.debugDescription());
        }
    }
    object[key] = value;
    writeAtomically(path_, serializeJson(object, {.prettyPrinted = true}));
}

} // namespace platform
