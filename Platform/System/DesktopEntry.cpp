/*
 * Reads freedesktop desktop entry files and turns one into an argument vector for launching an
 * application. parseDesktopEntry picks the few keys it needs from the first [Desktop Entry] group,
 * splitDesktopExec tokenizes the Exec value with its quoting and drops field codes, and
 * applicationFolders with findDesktopFile locate a file by name in the XDG data folders.
 * launchCommand ties these together: it reads a size-limited regular file, requires a visible
 * Application with Exec, checks TryExec, and returns the split command or nothing.
 */
#include "Platform/System/DesktopEntry.hpp"

#include "Platform/Process/Process.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::system {

namespace {

std::string_view trimmed(std::string_view text) {
    // Only space, tab and carriage return are stripped, so lines ending in CRLF still match keys
    // and group names.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The escapes every string value may use: \s \n \t \r \\. Others stay as written.
std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // For example a\sb becomes a b, while \x and a trailing lone backslash are kept as written.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += value[i];
            out += value[i + 1];
            break;
        }
        ++i;
    }
    return out;
}

// These codes are dropped from an unquoted Exec; any other letter after % makes the whole Exec
// invalid.
bool isFieldCode(char c) {
    switch (c) {
    case 'f':
    case 'F':
    case 'u':
    case 'U':
    case 'd':
    case 'D':
    case 'n':
    case 'N':
    case 'i':
    case 'c':
    case 'k':
    case 'v':
    case 'm':
        return true;
    default:
        return false;
    }
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    // access checks execute permission for the process's real user and group IDs; a directory
    // never qualifies.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> splitFolders(const char* value, const char* fallback) {
    // A null or empty variable falls back to the default list; empty segments, as in a::b, are
    // skipped.
    std::string_view list = value && *value ? value : fallback;
    std::vector<std::string> folders;
    while (true) {
        auto colon = list.find(':');
        auto folder = list.substr(0, colon);
        if (!folder.empty()) {
            folders.emplace_back(folder);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    return folders;
}

} // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
    DesktopEntry entry;
    bool found = false;
    bool inGroup = false;
    bool seenType = false, seenName = false, seenHidden = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        // Advances past the newline, or to the end when the last line has none.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Only the first [Desktop Entry] group is read; any later header, including a repeated
            // [Desktop Entry], stops reading keys for the rest of the text.
            inGroup = line == "[Desktop Entry]" && !found;
            found = found || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Keys compare exactly, so localized forms such as Name[de] are ignored; for each key the
        // first occurrence wins, with exec and tryExec using their own emptiness as the seen flag.
        auto key = trimmed(line.substr(0, equals));
        auto value = trimmed(line.substr(equals + 1));
        if (key == "Type" && !seenType) {
            entry.type = unescaped(value);
            seenType = true;
        } else if (key == "Name" && !seenName) {
            entry.name = unescaped(value);
            seenName = true;
        } else if (key == "Exec" && !entry.exec) {
            entry.exec = unescaped(value);
        } else if (key == "TryExec" && !entry.tryExec) {
            entry.tryExec = unescaped(value);
        } else if (key == "Hidden" && !seenHidden) {
            // Only the exact text true hides the entry.
            entry.hidden = value == "true";
            seenHidden = true;
        }
    }
    // A group header with none of the keys still parses; launchCommand then rejects it for lacking
    // Type and Exec.
    if (!found) {
        return std::nullopt;
    }
    return entry;
}

// Example: sh -c "echo \"hi\"" %u gives sh, -c and echo "hi", with %u dropped.
std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool hasArgument = false; // the token has content, or quotes (an empty quoted argument counts)
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Inside quotes only backslash before a quote, backtick, dollar or backslash, and %%, are
        // special; a field code such as %f is kept literally.
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
                current += exec[++i];
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                current += '%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        // Because quotes set hasArgument, "" yields an empty argument instead of vanishing.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (hasArgument) {
                arguments.push_back(std::move(current));
            }
            current.clear();
            hasArgument = false;
        } else if (c == '"') {
            quoted = true;
            hasArgument = true;
        } else if (c == '%') {
            // A lone % at the very end invalidates the whole Exec, as does an unknown letter after
            // %.
            if (i + 1 == exec.size()) {
                return std::nullopt;
            }
            const char code = exec[++i];
            if (code == '%') {
                current += '%';
                hasArgument = true;
            } else if (!isFieldCode(code)) {
                return std::nullopt;
            }
        } else if (c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
            hasArgument = true;
        } else {
            current += c;
            hasArgument = true;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (hasArgument) {
        arguments.push_back(std::move(current));
    }
    // An empty program name, as from Exec="" args, is refused along with an Exec that yields no
    // arguments.
    if (arguments.empty() || arguments.front().empty()) {
        return std::nullopt;
    }
    return arguments;
}

std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    auto add = [&folders](const std::filesystem::path& base) {
        // Relative bases are skipped, so a relative XDG_DATA_HOME or XDG_DATA_DIRS entry adds
        // nothing.
        if (base.is_absolute()) {
            folders.push_back(base / "applications");
        }
    };
    // The user's folder comes first, so findDesktopFile prefers it over a system file of the same
    // name.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) {
        add(dataHome);
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        add(std::filesystem::path(home) / ".local" / "share");
    }
    // Defaults to /usr/local/share then /usr/share when XDG_DATA_DIRS is unset or empty.
    for (const auto& folder : splitFolders(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) {
        add(folder);
    }
    return folders;
}

std::optional<std::filesystem::path> findDesktopFile(std::string_view fileName) {
    // A name is one path component; anything else would look outside the application folders.
    if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." || fileName == "..") {
        return std::nullopt;
    }
    for (const auto& folder : applicationFolders()) {
        auto candidate = folder / fileName;
        std::error_code error;
        // The first folder where the name exists wins; an error while checking counts as absent,
        // and launchCommand later rejects anything that is not a regular file.
        if (std::filesystem::exists(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> launchCommand(const std::filesystem::path& desktopFile) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(desktopFile, error)) {
        return std::nullopt;
    }
    auto size = std::filesystem::file_size(desktopFile, error);
    // desktopFileSizeLimit caps how much is read; an error from file_size also refuses the file.
    if (error || size > desktopFileSizeLimit) {
        return std::nullopt;
    }
    std::ifstream file(desktopFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail together, so only a failure without eof counts as a
    // read error.
    if (!file.good() && !file.eof()) {
        return std::nullopt;
    }
    auto entry = parseDesktopEntry(text);
    // The entry must have Type Application, not be hidden, and carry an Exec value.
    if (!entry || entry->type != "Application" || entry->hidden || !entry->exec) {
        return std::nullopt;
    }
    if (entry->tryExec) {
        // If findProgram cannot resolve TryExec or its result is not an executable regular file,
        // no command is returned.
        auto program = platform::process::findProgram(*entry->tryExec);
        if (!program || !isExecutableFile(*program)) {
            return std::nullopt;
        }
    }
    // Gives nothing when the Exec value is malformed.
    return splitDesktopExec(*entry->exec);
}

} // namespace platform::system
