/*
 * Turns one shell command into the program and arguments to start, then sorts the child's result
 * into an outcome. argumentVector picks the root or pkexec form, run and runAsync pass it to
 * process::run or process::runAsync, and outcome or couldNotStart classify what came back.
 * runsAsRoot is asked both when building and when classifying, so an isRoot callback should answer
 * the same way throughout one call.
 */
#include "Platform/Launchd/AdministratorShell.hpp"

#include "Platform/Text/Unicode.hpp"

#include <unistd.h>

namespace platform::launchd {

namespace {

std::string readableText(const std::vector<std::uint8_t>& bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return trimmedWhitespaceAndNewlines(encodeUtf8(decodeUtf8(raw)));
}

} // namespace

AdministratorShell::AdministratorShell() : AdministratorShell(Options{}) {}

AdministratorShell::AdministratorShell(Options options) : options_(std::move(options)) {}

bool AdministratorShell::runsAsRoot() const {
    return options_.isRoot ? options_.isRoot() : ::geteuid() == 0;
}

std::vector<std::string> AdministratorShell::argumentVector(const std::string& command) const {
    if (runsAsRoot()) {
        return {std::string(shell), "-c", command};
    }
    // The trailing "sh" becomes $0 of the folding script, so the command arrives as "$1".
    return {std::string(pkexec), std::string(shell), "-c", std::string(statusFoldingScript), "sh", command};
}

AdministratorShellOutcome AdministratorShell::outcome(const process::Result& result) const {
    using Kind = AdministratorShellOutcome::Kind;
    if (result.exitStatus == 0) {
        return {Kind::succeeded, {}, {}};
    }
    // As root there is no pkexec, so 126 is the command's own status and counts as failed.
    if (!runsAsRoot() && result.exitStatus == dismissedStatus) {
        return {Kind::canceled, {}, {}};
    }
    // Also reached when a signal ended the command, since exitStatus is then absent rather than 0.
    return {Kind::failed, readableText(result.standardError), {}};
}

AdministratorShellOutcome AdministratorShell::couldNotStart(const process::LaunchError& error) const {
    return {AdministratorShellOutcome::Kind::couldNotStart, error.reason(), error.program()};
}

AdministratorShellOutcome AdministratorShell::run(const std::string& command) const {
    try {
        return outcome(process::run(argumentVector(command), {options_.searchPath}));
    } catch (const process::LaunchError& error) {
        return couldNotStart(error);
    }
}

asio::awaitable<AdministratorShellOutcome> AdministratorShell::runAsync(std::string command) const {
    process::Result result;
    try {
        // Only LaunchError is caught here, so operation_aborted from cancellation reaches the
        // caller.
        result = co_await process::runAsync(argumentVector(command), {options_.searchPath});
    } catch (const process::LaunchError& error) {
        co_return couldNotStart(error);
    }
    co_return outcome(result);
}

} // namespace platform::launchd
