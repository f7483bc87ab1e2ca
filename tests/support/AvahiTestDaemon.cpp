#include "support/AvahiTestDaemon.hpp"

#include "support/ChildProcess.hpp"

#include "Platform/Text/Uuid.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

bool daemonAnswers() {
    return programInPath("avahi-daemon") && runChild({"avahi-daemon", "--check"}).exitCode == 0;
}

} // namespace

std::optional<std::string> ensureAvahiDaemon() {
    // One attempt per test program; the script itself serialises programs that start at the same time.
    static std::once_flag once;
    static std::optional<std::string> problem;
    std::call_once(once, [] {
        if (daemonAnswers())
            return;
        const auto started = runChild({VT_AVAHI_TEST_DAEMON_SCRIPT, "start"});
        if (started.exitCode != 0) {
            problem = "tests/support/avahi-test-daemon start failed: " + started.err;
        } else if (!daemonAnswers()) {
            problem = "tests/support/avahi-test-daemon started, but avahi-daemon --check still fails";
        }
    });
    if (!problem && !programInPath("avahi-publish"))
        return std::string("avahi-publish is not installed");
    return problem;
}

bool avahiRequired() {
    const char* value = std::getenv("VT_REQUIRE_AVAHI");
    return value && std::string_view(value) == "1";
}

std::string uniqueServiceName(const std::string& prefix) {
    return prefix + " " + platform::Uuid::random().string().substr(0, 8);
}

AvahiPublisher::AvahiPublisher(const std::string& name, const std::string& type, std::uint16_t port,
                               const std::vector<std::string>& txt) {
    std::vector<std::string> argv{"avahi-publish", "-s", name, type, std::to_string(port)};
    argv.insert(argv.end(), txt.begin(), txt.end());
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const int rc = ::posix_spawnp(&pid_, "avahi-publish", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start avahi-publish: ") + std::strerror(rc));
    }

    // The deadline only guards against a hung child; the line normally comes within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string output;
    bool established = false;
    while (!established) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const auto n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
        established = output.find("Established under name '" + name + "'") != std::string::npos;
    }
    ::close(fds[0]);
    if (!established) {
        withdraw();
        throw std::runtime_error("avahi-publish did not establish '" + name + "': " + output);
    }
}

AvahiPublisher::~AvahiPublisher() {
    withdraw();
}

void AvahiPublisher::withdraw() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace testing_support
