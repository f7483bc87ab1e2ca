#pragma once

// Switches the process to a real non-C locale for the life of the object. Debian's slim images carry only
// C and C.UTF-8, so the locale is compiled with localedef into a private folder (once per process) and
// found through LOCPATH.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace nvrapi_testing {

class ScopedLocale {
public:
    // `name` like "de_DE": the source under /usr/share/i18n/locales, compiled for UTF-8.
    explicit ScopedLocale(const std::string& name) {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previous_ = previous ? previous : "C";
        auto full = name + ".UTF-8";
        if (!compiled(name, full)) {
            return;
        }
        active_ = std::setlocale(LC_ALL, full.c_str()) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return active_; }

private:
    static bool compiled(const std::string& name, const std::string& full) {
        static std::map<std::string, bool> done;
        if (auto it = done.find(full); it != done.end()) {
            return it->second;
        }
        bool ok = false;
        if (std::filesystem::exists("/usr/share/i18n/locales/" + name) &&
            std::system("command -v localedef >/dev/null") == 0) {
            auto dir = folder();
            auto command = "localedef -i " + name + " -f UTF-8 '" + dir + "/" + full + "' >/dev/null 2>&1";
            ok = std::system(command.c_str()) == 0 || std::filesystem::exists(dir + "/" + full + "/LC_CTYPE");
        }
        done[full] = ok;
        return ok;
    }

    static std::string folder() {
        static const std::string dir = [] {
            auto path = std::filesystem::temp_directory_path() / ("nvrapi-locales-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
            ::setenv("LOCPATH", path.c_str(), 1);
            return path.string();
        }();
        // Removes the compiled locales when the test program ends.
        static const struct Cleanup {
            std::string path;
            ~Cleanup() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } cleanup{dir};
        return dir;
    }

    std::string previous_;
    bool active_ = false;
};

// Sets TZ for the life of the object (POSIX rules such as "EST5" need no time zone database).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

} // namespace nvrapi_testing
