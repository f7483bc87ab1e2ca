#pragma once

// Shell scripts that stand in for system tools in tests, written into a folder of their own:
//
//   FakeCommands fakes;
//   fakes.writeLaunchctl();                      // <folder>/launchctl
//   fakes.script("launchctl", "print", {.stdout_ = "state = running\n"});
//   fakes.writePkexec(FakeCommands::PkexecMode::runs);   // <folder>/bin/pkexec
//   ... run the code under test ...
//   fakes.calls("launchctl")                     // the argument vectors of every run, in order
//
// Every fake appends its arguments to <folder>/<name>.calls. The launchctl fake plays, per sub-command (its
// first argument), the output, error output and status written with script(); without one it prints nothing
// and exits 0. The pkexec fake runs its arguments, or exits as a dismissed (126) or refused (127) dialog.
// writeRecorded() makes any other fake in <folder>/bin that records its arguments and then runs a script, which
// may wait at a ReleaseGate until the test lets it go on.

#include "support/ChildProcess.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class FakeCommands {
public:
    enum class PkexecMode { runs, dismissed, refused };

    struct Behaviour {
        std::string stdout_;
        std::string stderr_;
        int status = 0;
    };

    FakeCommands();

    const std::filesystem::path& folder() const { return folder_.path(); }
    // The folder that holds pkexec (and nothing else): put it first in a search path.
    std::filesystem::path binFolder() const { return folder() / "bin"; }

    std::filesystem::path writeLaunchctl();
    std::filesystem::path writePkexec(PkexecMode mode);
    void setPkexecMode(PkexecMode mode);
    // What the launchctl fake does for one sub-command.
    void script(const std::string& subcommand, const Behaviour& behaviour);

    // <binFolder>/<name>, which records its arguments (see calls()) and then runs `body`.
    std::filesystem::path writeRecorded(const std::string& name, const std::string& body);

    std::vector<std::vector<std::string>> calls(const std::string& name) const;

    // Writes an executable shell script.
    static void writeExecutable(const std::filesystem::path& path, const std::string& body);

private:
    TemporaryDirectory folder_;
};

// A point in a fake's script where it waits for the test instead of for some time to pass: the script line
// waitLine() blocks until release() lets one waiting fake (or the next one to arrive) go on. Destroying the
// gate lets every fake still waiting go on.
class ReleaseGate {
public:
    // Makes a FIFO at `fifo`, which must not exist yet.
    explicit ReleaseGate(std::filesystem::path fifo);
    ~ReleaseGate();
    ReleaseGate(const ReleaseGate&) = delete;
    ReleaseGate& operator=(const ReleaseGate&) = delete;

    // A shell line (for a fake's script) that waits here.
    std::string waitLine() const;
    void release();

private:
    std::filesystem::path fifo_;
    int fd_ = -1;
};

} // namespace testing_support
