#include "support/FakeCommands.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

namespace {

// Arguments separated by the unit separator, runs ended by the record separator: any text can be recorded.
std::string recorder(const std::filesystem::path& calls) {
    return "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> '" + calls.string() + "'\nprintf '\\036' >> '" +
           calls.string() + "'\n";
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

FakeCommands::FakeCommands() {
    std::filesystem::create_directories(binFolder());
}

void FakeCommands::writeExecutable(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

std::filesystem::path FakeCommands::writeLaunchctl() {
    auto path = folder() / "launchctl";
    auto plays = folder() / "plays";
    std::filesystem::create_directories(plays);
    writeExecutable(path, recorder(folder() / "launchctl.calls") + "play='" + plays.string() +
                              "'/\"$1\"\n"
                              "[ -f \"$play.out\" ] && cat \"$play.out\"\n"
                              "[ -f \"$play.err\" ] && cat \"$play.err\" >&2\n"
                              "[ -f \"$play.status\" ] && exit \"$(cat \"$play.status\")\"\n"
                              "exit 0\n");
    return path;
}

void FakeCommands::script(const std::string& subcommand, const Behaviour& behaviour) {
    auto play = folder() / "plays" / subcommand;
    writeFile(play.string() + ".out", behaviour.stdout_);
    writeFile(play.string() + ".err", behaviour.stderr_);
    writeFile(play.string() + ".status", std::to_string(behaviour.status));
}

std::filesystem::path FakeCommands::writePkexec(PkexecMode mode) {
    auto path = binFolder() / "pkexec";
    writeExecutable(path, recorder(folder() / "pkexec.calls") + "mode=$(cat '" + (folder() / "pkexec.mode").string() +
                              "')\n"
                              "case \"$mode\" in\n"
                              "  dismissed) exit 126 ;;\n"
                              "  refused) echo 'Error executing command as another user: Not authorized' >&2; "
                              "exit 127 ;;\n"
                              "esac\n"
                              "exec \"$@\"\n");
    setPkexecMode(mode);
    return path;
}

void FakeCommands::setPkexecMode(PkexecMode mode) {
    const char* text = mode == PkexecMode::runs ? "runs" : mode == PkexecMode::dismissed ? "dismissed" : "refused";
    writeFile(folder() / "pkexec.mode", text);
}

std::vector<std::vector<std::string>> FakeCommands::calls(const std::string& name) const {
    std::ifstream in(folder() / (name + ".calls"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> current;
    std::string argument;
    for (char c : bytes) {
        if (c == '\037') {
            current.push_back(argument);
            argument.clear();
        } else if (c == '\036') {
            runs.push_back(current);
            current.clear();
        } else {
            argument += c;
        }
    }
    return runs;
}

} // namespace testing_support
