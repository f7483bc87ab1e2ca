#pragma once

// Applications on a Linux desktop are known by their desktop entry files (`<id>.desktop` under
// applications/ of the XDG data folders). This reads the few keys needed to find and start one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

// Desktop files are a few kilobytes; a larger file is not read.
inline constexpr std::size_t desktopFileSizeLimit = 256u * 1024;

struct DesktopEntry {
    std::string type;
    std::string name;
    std::optional<std::string> exec;    // escapes of the value undone, quoting kept
    std::optional<std::string> tryExec; // escapes of the value undone
    bool hidden = false;
};

// The keys of the "[Desktop Entry]" group (untranslated values; the first of repeated keys wins); nullopt
// when the text has no such group.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);

// An Exec value split into the program and its arguments by the desktop entry quoting rules, with the field
// codes (%f, %U, %i, ...) dropped and "%%" read as "%". Nullopt for an unterminated quote, an unknown field
// code, or no program at all.
std::optional<std::vector<std::string>> splitDesktopExec(std::string_view exec);

// applications/ under $XDG_DATA_HOME (default ~/.local/share), then under each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), in lookup order. Relative folders, which the standard rules out, are skipped.
std::vector<std::filesystem::path> applicationFolders();

// The first file named `fileName` in applicationFolders(): a file earlier in the order hides later ones.
std::optional<std::filesystem::path> findDesktopFile(std::string_view fileName);

// The command that starts the application of a desktop file: nullopt when the file cannot be read, is not
// Type=Application, is Hidden, has no usable Exec, or names a TryExec program that is not installed.
std::optional<std::vector<std::string>> launchCommand(const std::filesystem::path& desktopFile);

} // namespace platform::system
