#include "Platform/Process/Process.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {

namespace {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct PipePair {
    Descriptor read;
    Descriptor write;
};

PipePair makePipe(const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw LaunchError(program, errno);
    }
    return {Descriptor(fds[0]), Descriptor(fds[1])};
}

constexpr std::size_t kPipeCapacity = 64u * 1024;

// Signals whose disposition the child must not inherit: a GUI or a server may ignore SIGPIPE or SIGCHLD.
constexpr std::array kResetSignals{SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2};

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// One started child: its pipes, and the right to signal it until it has been reaped.
class Child {
public:
    Child(pid_t pid, Descriptor out, Descriptor err, std::size_t limit)
        : pid_(pid), out_(std::move(out)), err_(std::move(err)), limit_(limit) {
        // A pidfd tells when the child itself has ended, even while a grandchild keeps the pipes open.
        long fd = ::syscall(SYS_pidfd_open, pid_, 0);
        if (fd >= 0) {
            pidfd_ = Descriptor(static_cast<int>(fd));
        }
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ~Child() {
        // Only reached without collect() when starting the waiter failed: leave no zombie behind.
        std::lock_guard lock(mutex_);
        if (!reaped_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Kills the child's process group unless the child has already been reaped. Any thread.
    void kill() {
        std::lock_guard lock(mutex_);
        killed_ = true;
        if (!reaped_) {
            ::kill(-pid_, SIGKILL);
        }
    }

    bool wasKilled() const {
        std::lock_guard lock(mutex_);
        return killed_;
    }

    // Blocks until the child has ended and its output has been read; reaps it.
    Result collect() {
        Result result;
        std::array<std::vector<std::uint8_t>*, 2> sinks{&result.standardOutput, &result.standardError};
        std::array<int, 2> fds{out_.get(), err_.get()};
        bool exited = false;
        while ((fds[0] >= 0 || fds[1] >= 0) && !exited) {
            std::array<pollfd, 3> polls{pollfd{fds[0], POLLIN, 0}, pollfd{fds[1], POLLIN, 0},
                                        pollfd{pidfd_.get(), POLLIN, 0}};
            if (::poll(polls.data(), polls.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0 && polls[i].revents != 0 && readSome(fds[i], *sinks[i], result) == 0) {
                    fds[i] = -1;
                }
            }
            exited = polls[2].revents != 0;
        }
        if (exited) {
            // What the child wrote before it ended is in the pipes; take it without waiting for writers that
            // outlive it.
            // A grandchild that keeps writing must not hold us here: take at most one pipe's worth more
            // than what is kept.
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] >= 0) {
                    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
                    std::size_t drained = 0;
                    while (drained <= limit_ + kPipeCapacity) {
                        auto n = readSome(fds[i], *sinks[i], result);
                        if (n == 0) {
                            break;
                        }
                        drained += n;
                    }
                }
            }
        }
        out_.reset();
        err_.reset();

        int status = 0;
        {
            std::lock_guard lock(mutex_);
            pid_t waited;
            while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            if (waited < 0) {
                throw std::system_error(errno, std::generic_category(), "waitpid");
            }
        }
        if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.terminatingSignal = WTERMSIG(status);
        }
        return result;
    }

private:
    // The number of bytes read; 0 at the end of the stream (or on a read error, or when nothing more is ready
    // right now).
    std::size_t readSome(int fd, std::vector<std::uint8_t>& sink, Result& result) const {
        std::array<std::uint8_t, 16384> buffer;
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) < 0 && errno == EINTR) {
        }
        if (n <= 0) {
            return 0;
        }
        auto count = static_cast<std::size_t>(n);
        std::size_t room = limit_ > sink.size() ? limit_ - sink.size() : 0;
        if (count > room) {
            result.outputTruncated = true;
        }
        sink.insert(sink.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(count, room)));
        return count;
    }

    const pid_t pid_;
    Descriptor out_;
    Descriptor err_;
    Descriptor pidfd_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    bool reaped_ = false;
    bool killed_ = false;
};

std::unique_ptr<Child> start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty() || argv.front().empty()) {
        throw LaunchError(argv.empty() ? std::string() : argv.front(), ENOENT);
    }
    const std::string& program = argv.front();
    auto path = findProgram(program, options.searchPath);
    if (!path) {
        throw LaunchError(program, ENOENT);
    }

    auto out = makePipe(program);
    auto err = makePipe(program);
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
    // Descriptors of this process opened without close-on-exec (by libraries) stay here.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    for (int signal : kResetSignals) {
        sigaddset(&signals, signal);
    }
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    // A group of its own, so that cancelling kills whatever the child started too.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attributes, args.data(), environ);
    if (rc != 0) {
        throw LaunchError(program, rc);
    }
    out.write.reset();
    err.write.reset();
    return std::make_unique<Child>(pid, std::move(out.read), std::move(err.read), options.outputLimit);
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

LaunchError::LaunchError(std::string program, int code)
    : std::runtime_error("Could not start " + program + ": " + std::strerror(code)), program_(std::move(program)),
      code_(code) {}

std::string LaunchError::reason() const {
    return std::strerror(code_);
}

std::optional<std::string> findProgram(const std::string& program, const std::optional<std::string>& searchPath) {
    if (program.empty()) {
        return std::nullopt;
    }
    if (program.find('/') != std::string::npos) {
        return program;
    }
    std::string folders;
    if (searchPath) {
        folders = *searchPath;
    } else if (const char* path = std::getenv("PATH")) {
        folders = path;
    }
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        auto end = folders.find(':', begin);
        if (end == std::string::npos) {
            end = folders.size();
        }
        // An empty entry would mean the working directory: never a place to pick a program from.
        if (end > begin) {
            std::string candidate = folders.substr(begin, end - begin) + "/" + program;
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        begin = end + 1;
    }
    return std::nullopt;
}

Result run(const std::vector<std::string>& argv, const Options& options) {
    return start(argv, options)->collect();
}

namespace {
// The thread that waits for a child on behalf of runAsync; joined by the completion it posts.
struct WaiterThread {
    std::mutex mutex; // held while the thread is being stored
    std::thread thread;

    void join() {
        std::lock_guard lock(mutex);
        if (thread.joinable()) {
            thread.join();
        }
    }
    // A completion that never ran (its event loop was destroyed first) leaves the thread to end alone.
    ~WaiterThread() {
        if (thread.joinable()) {
            thread.detach();
        }
    }
};
} // namespace

asio::awaitable<Result> runAsync(std::vector<std::string> argv, Options options) {
    std::shared_ptr<Child> child = start(argv, options);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Result)>(
        [child](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.assign([child](asio::cancellation_type) { child->kill(); });
            }
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            // The result is handed over only once the waiting thread has ended, so nothing it does (the
            // wake-up of the caller's event loop included) can outlive the call: a caller may destroy its
            // event loop as soon as it has the result.
            auto waiter = std::make_shared<WaiterThread>();
            std::lock_guard started(waiter->mutex);
            waiter->thread =
                std::thread([child, waiter, handler = std::move(handler), work = std::move(work)]() mutable {
                    std::exception_ptr error;
                    Result result;
                    try {
                        result = child->collect();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    if (child->wasKilled()) {
                        error = std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
                    }
                    auto executor = work.get_executor();
                    asio::post(executor, [waiter, handler = std::move(handler), work = std::move(work), error,
                                          result = std::move(result)]() mutable {
                        waiter->join();
                        asio::get_associated_cancellation_slot(handler).clear();
                        std::move(handler)(error, std::move(result));
                    });
                });
        },
        asio::use_awaitable);
}

} // namespace platform::process
