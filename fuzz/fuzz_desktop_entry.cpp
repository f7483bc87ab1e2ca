// Desktop entry files found in the XDG folders. Any text parses without harm; an Exec value that splits
// gives a program name that is not empty; and arguments quoted by the rules (split from the input at NUL
// bytes) split back to exactly themselves.
#include "Platform/System/DesktopEntry.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string quoted(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        } else if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto entry = platform::system::parseDesktopEntry(text); entry && entry->exec) {
        if (auto args = platform::system::splitDesktopExec(*entry->exec);
            args && (args->empty() || args->front().empty())) {
            std::abort();
        }
    }
    if (auto args = platform::system::splitDesktopExec(text); args && args->front().empty()) {
        std::abort();
    }

    std::vector<std::string> arguments{"program"};
    while (true) {
        const auto nul = text.find('\0');
        arguments.emplace_back(text.substr(0, nul));
        if (nul == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nul + 1);
    }
    std::string exec;
    for (const auto& argument : arguments) {
        exec += (exec.empty() ? "" : " ") + quoted(argument);
    }
    if (platform::system::splitDesktopExec(exec) != arguments) {
        std::abort();
    }
    return 0;
}
