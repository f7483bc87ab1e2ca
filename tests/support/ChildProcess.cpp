/*
 * Runs programs as child processes for the tests and holds process-wide state in RAII objects.
 * runChild feeds a child its input, collects its stdout and stderr, and waits for its exit;
 * RunningChild starts a child in the background, logs its output to a file, and polls, terminates
 * or kills it. Both get their environment from childEnvironment and start through spawn.
 * programInPath searches PATH like a shell, TemporaryDirectory creates and removes a directory,
 * and ScopedEnvironment restores one variable when it goes out of scope.
 */
#include "support/ChildProcess.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// Both ends are close-on-exec, so the child keeps only the copies dup2 places on its standard
// descriptors.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    // Closing an end marks it -1, so a second close, or the destructor, leaves it alone.
    void closeEnd(int end) {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
};

// Starts from this process's environment and applies the overrides: a value sets the variable, and
// an empty optional removes it.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        // Entries with no '=' are dropped.
        if (equals != std::string_view::npos)
            variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    // The map keeps one entry per name, so the result is sorted by name.
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// Starts argv with the options' environment and the given file actions, which it destroys.
pid_t spawn(const std::vector<std::string>& argv, const ChildOptions& options, posix_spawn_file_actions_t& actions) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto envStrings = childEnvironment(options);
    std::vector<char*> env;
    for (const auto& entry : envStrings)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]. The action list is destroyed on both success and
    // failure, as the caller is told.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

} // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty())
        throw std::invalid_argument("runChild needs a program");
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);

    const pid_t pid = spawn(argv, options, actions);
    // This process closes its copies of the child's ends, so the output pipes reach end-of-file
    // once the child and its descendants have closed them.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);

    // A child that exits early must not kill the test with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    // Ignoring SIGPIPE turns a write to a child that stopped reading into an error return, and the
    // previous handler is restored after the writes.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    std::size_t written = 0;
    while (written < options.input.size()) {
        const auto n = ::write(in.fds[1], options.input.data() + written, options.input.size() - written);
        // Any write error or zero return stops the input, and the child gets what was written so
        // far.
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Closing the write end lets the child see end-of-file on stdin.
    in.closeEnd(1);
    ::sigaction(SIGPIPE, &previous, nullptr);

    ChildResult result;
    std::array<pollfd, 2> polls{pollfd{out.fds[0], POLLIN, 0}, pollfd{err.fds[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            // poll skips entries with a negative fd, so each stream is read only until it has
            // ended.
            if (polls[i].fd < 0 || polls[i].revents == 0)
                continue;
            char buffer[4096];
            const auto n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                polls[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunningChild::RunningChild(const std::vector<std::string>& argv, const ChildOptions& options,
                           const std::filesystem::path& logPath) {
    if (argv.empty())
        throw std::invalid_argument("RunningChild needs a program");
    // With no log path, output goes to /dev/null; a log is appended to, so several children can
    // share it.
    const std::string log = logPath.empty() ? std::string("/dev/null") : logPath.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // stderr is duplicated from the newly opened descriptor 1, so it goes to the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_ = spawn(argv, options, actions);
}

RunningChild::~RunningChild() {
    // SIGKILL cannot be caught, so the blocking reap that follows cannot hang on a child that
    // ignores SIGTERM.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// Returns true once the child is reaped, recording its exit code, or when none is left. With wait
// false, waitpid returns 0 for a child that is still running, and that gives false.
bool RunningChild::reap(bool wait) {
    if (pid_ <= 0)
        return true;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done != pid_)
        return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return true;
}

bool RunningChild::running() {
    return !reap(false);
}

std::optional<int> RunningChild::terminate(std::chrono::milliseconds timeout) {
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
    // Polled: waitpid has no time-out, and the deadline only guards against a child that hangs.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 20 ms until the child exits or the timeout passes; after the timeout SIGKILL
    // and a blocking reap follow, and nullopt is returned.
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            reap(true);
            return std::nullopt;
        }
        ::usleep(20'000);
    }
    // An already reaped child returns its recorded exit code without being signalled.
    return exitCode_;
}

bool programInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With no PATH set, "/usr/bin:/bin" is searched.
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        // An empty entry yields just the name, so it is tested against the current directory.
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern ends up holding the directory created.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is saved before any change, so the destructor can restore it or unset the
    // variable if it was absent.
    if (const char* current = std::getenv(name_.c_str()))
        previous_ = current;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace testing_support
