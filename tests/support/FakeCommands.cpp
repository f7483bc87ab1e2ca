/*
 * Writes the fake tools as /bin/sh scripts into a temporary folder and reads back what they
 * recorded. Every script starts with the recorder line, which appends its arguments to
 * <name>.calls, and calls() splits that file back into argument vectors. The launchctl and pkexec
 * fakes read files the test writes (plays/, pkexec.mode) on each run, so script() and
 * setPkexecMode() change their behaviour without rewriting them.
 */
#include "support/FakeCommands.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Arguments separated by the unit separator, runs ended by the record separator: any text can be recorded.
std::string recorder(const std::filesystem::path& calls) {
    // Each argument is followed by \037 and the run by \036, appended so runs accumulate; a run
    // with no arguments adds only \036, which calls() reads back as an empty vector.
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
    // script() writes into this folder without creating it, so writeLaunchctl() must run before
    // the first script() call or writeFile throws.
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
    // The status is stored as decimal text and handed to the shell's exit, so status 3 makes the
    // fake exit 3.
    writeFile(play.string() + ".status", std::to_string(behaviour.status));
}

std::filesystem::path FakeCommands::writePkexec(PkexecMode mode) {
    auto path = binFolder() / "pkexec";
    // Any mode other than dismissed or refused falls through the case to exec, so the requested
    // command's output and exit status become the fake's own.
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
    // Every value other than runs and dismissed is written as refused.
    const char* text = mode == PkexecMode::runs ? "runs" : mode == PkexecMode::dismissed ? "dismissed" : "refused";
    writeFile(folder() / "pkexec.mode", text);
}

std::filesystem::path FakeCommands::writeRecorded(const std::string& name, const std::string& body) {
    auto path = binFolder() / name;
    writeExecutable(path, recorder(folder() / (name + ".calls")) + body);
    return path;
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
            // Bytes after the last \036 are dropped: a\037b\037\036c\037 yields one run, {a, b}; a
            // fake that never ran leaves no file and yields no runs.
            runs.push_back(current);
            current.clear();
        } else {
            argument += c;
        }
    }
    return runs;
}

ReleaseGate::ReleaseGate(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
    if (::mkfifo(fifo_.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the FIFO " + fifo_.string() + ": " + std::strerror(errno));
    }
    // Held open for reading and writing (which never blocks on Linux) for the gate's whole life: a fake's
    // open never waits for a writer, a released line stays in the FIFO until a fake reads it, and a fake
    // reads an end of file only once the gate is gone.
    fd_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open the FIFO " + fifo_.string() + ": " + std::strerror(errno));
    }
}

// Closing the only writer first is what lets a fake still blocked in read see end of file; the
// FIFO's name is removed afterwards.
ReleaseGate::~ReleaseGate() {
    ::close(fd_);
    std::filesystem::remove(fifo_);
}

std::string ReleaseGate::waitLine() const {
    // Each read consumes one line, so one release() frees one reader; `|| true` keeps the line's
    // status zero when the read meets end of file after the gate is gone.
    return "read -r _ < '" + fifo_.string() + "' || true\n";
}

void ReleaseGate::release() {
    // The newline waits in the FIFO until a fake reads it, so release() may come before the fake
    // reaches its wait line.
    if (::write(fd_, "\n", 1) != 1) {
        throw std::runtime_error("cannot release the gate " + fifo_.string() + ": " + std::strerror(errno));
    }
}

} // namespace testing_support
