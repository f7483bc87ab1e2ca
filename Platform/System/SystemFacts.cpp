/*
 * Gathers facts about the running computer for display: an operating system text, the DMI product
 * name, whether the machine is 64-bit ARM, and a locale identifier. Each fact is read through a
 * FactSources. Files are looked up under its rootDirectory, and the kernel and environment come
 * from its two functions; either function may be empty and then counts as reporting nothing. Text
 * taken from files and from the kernel passes through validUtf8 before it is returned.
 */
#include "Platform/System/SystemFacts.hpp"

#include "BuildInfo.hpp"

#include <utf8proc.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::system {

namespace {

// Firmware and distribution files are tiny; anything larger is not what we are looking for.
constexpr std::size_t maxFactFileSize = 64 * 1024;

// Reads at most maxFactFileSize bytes, so a longer file yields only its first maxFactFileSize
// bytes. The result is nullopt only when the file cannot be opened or the read hits an I/O error.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(maxFactFileSize, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case here, so
    // only badbit counts as failure.
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::filesystem::path underRoot(const FactSources& sources, std::string_view absolute) {
    // relative_path drops the leading "/", which would otherwise make the join discard the root:
    // root "/tmp/t" with "/etc/os-release" gives "/tmp/t/etc/os-release".
    return sources.rootDirectory / std::filesystem::path(absolute).relative_path();
}

// Copies each sequence that utf8proc accepts and puts U+FFFD in place of a byte that starts none,
// then steps one byte so decoding resumes at the next: "a", 0xFF, "b" becomes "a", U+FFFD, "b".
std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto remaining = static_cast<utf8proc_ssize_t>(bytes.size());
    while (remaining > 0) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(p, remaining, &cp);
        if (n <= 0) {
            out += "\xEF\xBF\xBD";
            n = 1;
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        }
        p += n;
        remaining -= n;
    }
    return out;
}

std::string trimmed(std::string_view s) {
    const auto* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) {
        return {};
    }
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// Undoes the shell-style quoting that os-release allows: "..." with backslash escapes, '...', or bare.
std::string unquoteOsReleaseValue(std::string_view raw) {
    if (raw.empty()) {
        return {};
    }
    const char quote = raw.front();
    if (quote != '"' && quote != '\'') {
        return std::string(raw);
    }
    std::string out;
    // Starts after the opening quote and stops at the first matching one, ignoring anything after
    // it; with no closing quote the rest of the text is taken.
    for (std::size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == quote) {
            break;
        }
        // A backslash escapes only inside double quotes and only before ", \, $ or `. Any other
        // backslash is kept, so \n stays two characters.
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
            char next = raw[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

FactSources FactSources::live() {
    FactSources sources;
    sources.kernel = []() -> std::optional<KernelIdentity> {
        struct utsname u {};
        if (::uname(&u) != 0) {
            return std::nullopt;
        }
        return KernelIdentity{u.release, u.machine};
    };
    sources.environment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    return sources;
}

ApplicationIdentity applicationIdentity() {
    return {std::string(build_info::appName), std::string(build_info::version), std::string(build_info::buildNumber)};
}

std::optional<std::string> osReleaseValue(const std::string& osReleaseText, const std::string& key) {
    std::istringstream lines(osReleaseText);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        auto text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        auto eq = text.find('=');
        // The key must equal the whole text before the first "=", so "NAME" does not match a
        // PRETTY_NAME line.
        if (eq == std::string::npos || text.substr(0, eq) != key) {
            continue;
        }
        // A later assignment wins, as it would when the file is sourced by a shell.
        found = unquoteOsReleaseValue(std::string_view(text).substr(eq + 1));
    }
    return found;
}

std::string operatingSystemVersion(const FactSources& sources) {
    std::string name;
    // The first file that can be opened ends the search even when it has no PRETTY_NAME. Blank
    // values count as absent and leave the fallback "Linux".
    for (auto candidate : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto text = readSmallFile(underRoot(sources, candidate))) {
            if (auto pretty = osReleaseValue(*text, "PRETTY_NAME"); pretty && !trimmed(*pretty).empty()) {
                name = validUtf8(trimmed(*pretty));
            }
            break;
        }
    }
    if (name.empty()) {
        name = "Linux";
    }
    if (sources.kernel) {
        if (auto kernel = sources.kernel(); kernel && !kernel->release.empty()) {
            name += ", kernel " + validUtf8(kernel->release);
        }
    }
    return name;
}

std::string hardwareModel(const FactSources& sources) {
    auto text = readSmallFile(underRoot(sources, "/sys/class/dmi/id/product_name"));
    if (!text || text->empty()) {
        return "Unknown";
    }
    // Text from the first NUL on is dropped (npos keeps all of it), and trimming removes a
    // trailing newline.
    auto nul = text->find('\0');
    auto model = validUtf8(trimmed(std::string_view(*text).substr(0, nul)));
    return model.empty() ? "Unknown" : model;
}

bool isArm64(const FactSources& sources) {
    if (!sources.kernel) {
        return false;
    }
    auto kernel = sources.kernel();
    return kernel && (kernel->machine == "aarch64" || kernel->machine == "arm64");
}

std::string localeIdentifier(const FactSources& sources) {
    std::string value;
    if (sources.environment) {
        // LC_ALL outranks LC_MESSAGES, which outranks LANG; the first one that is set and
        // non-empty wins.
        for (auto name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (auto v = sources.environment(name); v && !v->empty()) {
                value = *v;
                break;
            }
        }
    }
    // "de_CH.UTF-8@euro" -> "de_CH"
    value = value.substr(0, value.find_first_of(".@"));
    // Only a non-empty value of ASCII letters, digits, "_" and "-" is kept. With no variable set
    // the value is "", which gives "en_US_POSIX", and so does "en US".
    bool wellFormed = !value.empty();
    for (char c : value) {
        bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        wellFormed = wellFormed && allowed;
    }
    if (!wellFormed || value == "C" || value == "POSIX") {
        return "en_US_POSIX";
    }
    return value;
}

} // namespace platform::system
