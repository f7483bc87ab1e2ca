/*
 * Gets the Avahi pieces the Bonjour tests need: a check-and-start of avahi-daemon, cached once per
 * program, plus two RAII objects. AvahiPublisher owns an avahi-publish child from the moment its
 * success line is read until withdraw() or destruction ends it. ForeignServiceClaim builds one
 * mDNS SRV response for a name and repeats it from port 5353 on the loopback interface on its own
 * thread, until the destructor stops and joins that thread. Child processes are started and probed
 * through the ChildProcess helpers.
 */
#include "support/AvahiTestDaemon.hpp"

#include "support/ChildProcess.hpp"

#include "Platform/Text/Uuid.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// The PATH check comes first, so a machine without avahi-daemon gets a plain false rather than a
// failed spawn.
bool daemonAnswers() {
    return programInPath("avahi-daemon") && runChild({"avahi-daemon", "--check"}).exitCode == 0;
}

} // namespace

std::optional<std::string> ensureAvahiDaemon() {
    // One attempt per test program; the script itself serialises programs that start at the same time.
    static std::once_flag once;
    static std::optional<std::string> problem;
    // The start attempt and its outcome are cached in the statics, so later calls in the same
    // program return the same problem without running the script again.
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
    // Unlike the daemon check, this is repeated on every call; a daemon problem takes precedence
    // over a missing avahi-publish.
    if (!problem && !programInPath("avahi-publish"))
        return std::string("avahi-publish is not installed");
    return problem;
}

bool avahiRequired() {
    const char* value = std::getenv("VT_REQUIRE_AVAHI");
    return value && std::string_view(value) == "1";
}

std::string uniqueServiceName(const std::string& prefix) {
    // Keeps the first 8 characters of a random UUID string, so a prefix "Printer" gives "Printer "
    // followed by those 8 characters.
    return prefix + " " + platform::Uuid::random().string().substr(0, 8);
}

AvahiPublisher::AvahiPublisher(const std::string& name, const std::string& type, std::uint16_t port,
                               const std::vector<std::string>& txt, const std::optional<std::string>& establishedName) {
    // A conflict makes the daemon rename the service, so the caller may expect a name other than
    // the one published.
    const std::string expected = establishedName.value_or(name);
    std::vector<std::string> argv{"avahi-publish", "-s", name, type, std::to_string(port)};
    argv.insert(argv.end(), txt.begin(), txt.end());
    // The pointers refer into argv's strings and stay valid until posix_spawnp has copied them.
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null, and stdout and stderr share the write end of the pipe, so the awaited
    // line and any error text arrive in one stream.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const int rc = ::posix_spawnp(&pid_, "avahi-publish", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The write end was already closed in this process, so once the child exits a read here
    // returns end-of-file.
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start avahi-publish: ") + std::strerror(rc));
    }

    // The deadline only guards against a hung child; the line normally comes within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string output;
    bool established = false;
    // Leaves the loop on success, at the deadline, on a poll failure or time-out, or on
    // end-of-file when the child has exited.
    while (!established) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll is retried with the time left recomputed, so signals do not extend
        // the 30 s deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const auto n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
        // The whole collected output is searched each time because the line may be split across
        // reads.
        established = output.find("Established under name '" + expected + "'") != std::string::npos;
    }
    ::close(fds[0]);
    if (!established) {
        // The destructor does not run when the constructor throws, so the child is ended here.
        withdraw();
        throw std::runtime_error("avahi-publish did not establish '" + expected + "': " + output);
    }
}

AvahiPublisher::~AvahiPublisher() {
    withdraw();
}

void AvahiPublisher::withdraw() {
    // pid_ is -1 after the first call, so withdraw() followed by the destructor signals and reaps
    // the child only once.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

namespace {

// Writes each label as a length byte followed by its bytes. DNS allows labels of at most 63 bytes
// because the top two bits of the length byte mark compression pointers.
void appendName(std::vector<std::uint8_t>& out, const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        if (label.empty() || label.size() > 63)
            throw std::invalid_argument("a DNS label has 1 to 63 bytes: '" + label + "'");
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    // The zero-length root label ends the name.
    out.push_back(0);
}

void appendU16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// An mDNS response (id 0, authoritative) with one SRV answer, cache-flush set: the owner's claim to the name.
std::vector<std::uint8_t> srvResponse(const std::string& name, const std::string& type) {
    // Splits the type at its dots: name "Foo" and type "_vt._tcp" give the labels Foo, _vt, _tcp
    // and local.
    std::vector<std::string> labels{name};
    std::string rest = type;
    for (std::size_t dot; (dot = rest.find('.')) != std::string::npos; rest.erase(0, dot + 1))
        labels.push_back(rest.substr(0, dot));
    labels.push_back(rest);
    labels.push_back("local");

    std::vector<std::uint8_t> packet;
    // DNS header fields in order: id, flags (response and authoritative bits), question, answer,
    // authority and additional counts, giving one answer and no questions.
    for (unsigned field : {0u, 0x8400u, 0u, 1u, 0u, 0u})
        appendU16(packet, field);
    appendName(packet, labels);
    appendU16(packet, 33);     // SRV
    appendU16(packet, 0x8001); // cache flush, IN
    appendU16(packet, 0);      // TTL 120 s
    appendU16(packet, 120);
    // The rdata is built apart from the packet so that its length can be written in front of it.
    std::vector<std::uint8_t> rdata;
    appendU16(rdata, 0); // priority
    appendU16(rdata, 0); // weight
    appendU16(rdata, 4999);
    appendName(rdata, {"vt-foreign-host", "local"});
    appendU16(packet, static_cast<unsigned>(rdata.size()));
    packet.insert(packet.end(), rdata.begin(), rdata.end());
    return packet;
}

} // namespace

// Shared by the owner and the sender thread; it lives on the heap, so its address stays fixed for
// the thread's raw pointer.
struct ForeignServiceClaim::State {
    int fd = -1;
    std::vector<std::uint8_t> packet;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread sender;

    // Each call sends the same prebuilt packet to the mDNS group address and port, and ignores
    // send errors.
    void send() const {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(5353);
        group.sin_addr.s_addr = htonl(0xE00000FB); // 224.0.0.251
        (void)::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group);
    }
};

ForeignServiceClaim::ForeignServiceClaim(const std::string& name, const std::string& type)
    : state_(std::make_unique<State>()) {
    state_->packet = srvResponse(name, type);
    // mDNS takes responses only from port 5353, which the daemon holds with address reuse.
    state_->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (state_->fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(state_->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(state_->fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(5353);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    in_addr loopback{htonl(INADDR_LOOPBACK)};
    // mDNS packets are sent with IP TTL 255.
    const unsigned char ttl = 255;
    if (::bind(state_->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(state_->fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0 ||
        ::setsockopt(state_->fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        // errno is read before close() can change it. No thread has started yet, so unwinding just
        // frees the State.
        const std::string why = std::strerror(errno);
        ::close(state_->fd);
        throw std::runtime_error("cannot send mDNS from port 5353 on the loopback interface: " + why);
    }
    // The first claim goes out at once rather than after the first 50 ms wait.
    state_->send();
    state_->sender = std::thread([state = state_.get()] {
        std::unique_lock guard(state->lock);
        // wait_for returns false on a time-out without stop, which triggers another send, and true
        // once stop is set, which ends the thread.
        while (!state->wake.wait_for(guard, std::chrono::milliseconds(50), [state] { return state->stop; }))
            state->send();
    });
}

// stop is set under the lock so the sender cannot miss it between checking the predicate and
// waiting.
ForeignServiceClaim::~ForeignServiceClaim() {
    {
        std::lock_guard guard(state_->lock);
        state_->stop = true;
    }
    state_->wake.notify_all();
    // The join comes before the close, so the thread never sends on a closed or reused descriptor.
    state_->sender.join();
    ::close(state_->fd);
}

} // namespace testing_support
