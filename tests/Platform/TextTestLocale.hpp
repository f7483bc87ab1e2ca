#pragma once

// Switches the process to a locale whose decimal separator is a comma (de_DE.UTF-8), for tests that prove a
// text rendering ignores the process locale. The C locale and the C++ global locale are both switched and
// both restored by the destructor. When de_DE.UTF-8 is not installed it is compiled once per test run into
// a temporary folder with localedef (from the `locales` package) and found through LOCPATH.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <unistd.h>

namespace textjson_testing {

// A numpunct that writes "," as the decimal point and groups thousands with ".", for the C++ locale.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The compiled locale is kept in the temporary folder and shared by later test processes; each process that
// finds none compiles its own copy and moves it into place, so parallel runs never see half a locale.
inline std::optional<std::string> generatedLocaleFolder() {
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        namespace fs = std::filesystem;
        const fs::path root = fs::temp_directory_path() / ("vt-test-locales-" + std::to_string(::getuid()));
        const fs::path target = root / "de_DE.UTF-8";
        if (fs::exists(target / "LC_NUMERIC"))
            return root.string();
        if (!fs::exists("/usr/share/i18n/locales/de_DE"))
            return std::nullopt;
        std::error_code ec;
        fs::create_directories(root, ec);
        const fs::path scratch = root / ("building-" + std::to_string(::getpid()));
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + scratch.string() + "' >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        if (fs::exists(scratch / "LC_NUMERIC"))
            fs::rename(scratch, target, ec); // loses harmlessly to a process that got there first
        fs::remove_all(scratch, ec);
        (void)status;
        if (!fs::exists(target / "LC_NUMERIC"))
            return std::nullopt;
        return root.string();
    }();
    return folder;
}

class CommaLocale {
public:
    CommaLocale() : previousCpp_(std::locale()) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previousC_ = current ? current : "C";
        if (const char* lp = std::getenv("LOCPATH"))
            previousLocPath_ = lp;
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!active_) {
            if (auto folder = generatedLocaleFolder()) {
                ::setenv("LOCPATH", folder->c_str(), 1);
                active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            }
        }
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    }
    ~CommaLocale() {
        std::locale::global(previousCpp_);
        std::setlocale(LC_ALL, previousC_.c_str());
        if (previousLocPath_)
            ::setenv("LOCPATH", previousLocPath_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // True when the C library itself now writes "1,5".
    bool cLocaleHasComma() const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        return active_ && std::string(buf) == "1,5";
    }

private:
    std::locale previousCpp_;
    std::string previousC_;
    std::optional<std::string> previousLocPath_;
    bool active_ = false;
};

} // namespace textjson_testing
