/*
 * Checks NVRIdentityCapturer::capture against several real peers: an openssl s_server child
 * presenting a self-signed certificate for a name other than the one dialled, a closed port, a
 * plain WebSocket server, a listener that never accepts, and a caller that cancels. Each
 * successful capture is compared with what the openssl command line reports for the same
 * certificate: the DER bytes and the SHA-256 fingerprint, along with the resolved address and
 * port. Tests that need the certificate are skipped when openssl is absent, because the fixture
 * builds the certificate in SetUp before any server starts. The last two tests call the sha256Hex
 * and addressWithoutZone helpers directly.
 */
#include "NvrNet/Trust/NVRIdentityCapturer.hpp"

#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestWebSocketServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nvr::IdentityCaptureError;
using nvr::NVRIdentityCapturer;
using nvr::NVRIdentityResult;

// Runs a shell command and returns everything it wrote to standard output, read in 4096-byte
// chunks until EOF; if popen fails the result is simply empty, so callers see an empty string
// rather than an error.
std::string runShell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

// True only when the shell finds an openssl executable on PATH, because `command -v` exits with 0
// in that case.
bool haveOpenssl() {
    return std::system("command -v openssl >/dev/null 2>&1") == 0;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector, since
// the stream produces nothing.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A self-signed certificate for a name that is not the one the capture connects to.
struct ForeignCertificate {
    fs::path dir;
    fs::path certPem;
    fs::path keyPem;

    // mkdtemp replaces the XXXXXX in place and creates a fresh directory, so concurrent runs keep
    // separate key files. The certificate uses ECDSA on prime256v1, has an unencrypted key
    // (-nodes), is valid for two days, and carries other.example as both CN and subjectAltName.
    ForeignCertificate() {
        char pattern[] = "/tmp/vt-capture-XXXXXX";
        dir = mkdtemp(pattern);
        certPem = dir / "cert.pem";
        keyPem = dir / "key.pem";
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                    " -subj /CN=other.example -addext subjectAltName=DNS:other.example -keyout " +
                                    keyPem.string() + " -out " + certPem.string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl req failed");
        }
    }
    // Removes the directory together with both PEM files; the error_code overload keeps the
    // destructor from throwing if removal fails.
    ~ForeignCertificate() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Converts the PEM to DER on disk and reads it back, giving the exact bytes a TLS server
    // sends, so the capture can be compared byte for byte.
    std::vector<std::uint8_t> der() const {
        const fs::path derPath = dir / "cert.der";
        runShell("openssl x509 -in " + certPem.string() + " -outform DER -out " + derPath.string());
        return readFile(derPath);
    }
    // sha256sum prints the digest followed by a space and a name; keeping the text before the
    // first space leaves 64 lowercase hex characters, the same form the capture's fingerprint must
    // have.
    std::string sha256sumOfDer() const {
        auto line = runShell("openssl x509 -in " + certPem.string() + " -outform DER | sha256sum");
        return line.substr(0, line.find(' '));
    }
};

// `openssl s_server` as a child process, on an ephemeral port it reports itself.
class OpensslServer {
public:
    // The child writes both stdout and stderr into one pipe so the parent can wait for the ACCEPT
    // line. Port 0 in acceptAddress lets the kernel pick the port, which is known only from that
    // line.
    OpensslServer(const ForeignCertificate& cert, const std::string& acceptAddress) {
        int out[2];
        if (pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Web mode serves one connection after another and does not read standard input.
            int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            // With -www, s_server answers each HTTP request with a status page and keeps accepting
            // new TLS connections, so every capture in a test can reach it.
            execlp("openssl", "openssl", "s_server", "-accept", acceptAddress.c_str(), "-cert", cert.certPem.c_str(),
                   "-key", cert.keyPem.c_str(), "-www", static_cast<char*>(nullptr));
            // Reached only when exec failed; _exit skips the child's copy of the gtest and stdio
            // teardown.
            _exit(127);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
        char line[512];
        // Blocks until s_server reports its listening address. For "ACCEPT [::]:40123" the text
        // after the last colon is "40123"; taking the last colon keeps the colons inside IPv6
        // addresses from breaking the parse.
        while (fgets(line, sizeof line, output_)) {
            std::string text(line);
            if (text.rfind("ACCEPT ", 0) == 0) {
                port_ = static_cast<std::uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
                break;
            }
        }
        // Reaching EOF before any ACCEPT line leaves port_ at 0, meaning the child exited or never
        // listened.
        if (port_ == 0) {
            throw std::runtime_error("openssl s_server did not start");
        }
    }
    // SIGTERM stops s_server and waitpid reaps it so no zombie remains; the pipe is closed only
    // after that.
    ~OpensslServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        fclose(output_);
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::uint16_t port_ = 0;
};

// First link-local IPv6 address of a non-loopback interface, with its zone, e.g. "fe80::1%eth0".
std::optional<std::string> linkLocalAddressWithZone() {
    // Each row of /proc/net/if_inet6 holds the address as 32 hex digits, the interface index, the
    // prefix length, the scope, the flags and the interface name. Only the first and last fields
    // are used.
    std::ifstream table("/proc/net/if_inet6");
    std::string hex, index, prefix, scope, flags, name;
    while (table >> hex >> index >> prefix >> scope >> flags >> name) {
        if (hex.rfind("fe80", 0) != 0 || name == "lo") {
            continue;
        }
        std::string text;
        // Inserts a colon after every four digits, so "fe800000000000000000000000000001" becomes
        // "fe80:0000:...:0001". make_address_v6 parses that text and to_string prints it compactly
        // as "fe80::1".
        for (int i = 0; i < 32; i += 4) {
            text += (i ? ":" : "") + hex.substr(i, 4);
        }
        auto address = asio::ip::make_address_v6(text);
        return address.to_string() + "%" + name;
    }
    return std::nullopt;
}

// Each call builds its own io_context and runs the capture on it to completion, so the result
// comes back directly and a capture error reaches the caller as an exception.
NVRIdentityResult captureNow(const std::string& host, std::uint16_t port,
                             std::chrono::milliseconds timeout = NVRIdentityCapturer::defaultTimeout) {
    asio::io_context context;
    return testing_support::runOn(context, NVRIdentityCapturer::capture(host, port, timeout));
}

class IdentityCaptureTest : public ::testing::Test {
protected:
    // GTEST_SKIP leaves SetUp and the test body does not run, so cert_ is engaged in every body
    // that does execute. It is an optional because building it runs openssl and may throw.
    void SetUp() override {
        if (!haveOpenssl()) {
            GTEST_SKIP() << "openssl is not installed";
        }
        cert_.emplace();
    }
    std::optional<ForeignCertificate> cert_;
};

TEST_F(IdentityCaptureTest, CapturesAnyServerCertificateWithItsFingerprintAndAddress) {
    OpensslServer server(*cert_, "127.0.0.1:0");
    struct Case {
        std::string host;
        std::string expectedIP;
    };
    // A name that resolves to the address, and the address itself (also bracketed).
    const std::vector<Case> cases = {{"127.0.0.1", "127.0.0.1"}, {"localhost", "127.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // Each capture opens a fresh connection to the same s_server. The certificate is
        // self-signed and names other.example, yet the capture must still return it, so neither
        // the name nor the chain may stop it.
        auto result = captureNow(c.host, server.port());
        EXPECT_EQ(result.certificateDer, cert_->der());
        EXPECT_EQ(result.fingerprint, cert_->sha256sumOfDer());
        EXPECT_EQ(result.fingerprint.size(), 64u);
        // Exactly 64 lowercase hex digits: the 32 bytes of a SHA-256 digest printed two digits per
        // byte.
        EXPECT_EQ(result.fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(result.resolvedIP, c.expectedIP);
        EXPECT_EQ(result.resolvedPort, server.port());
    }
}

TEST_F(IdentityCaptureTest, ReportsIPv6AddressesWithoutTheirZone) {
    // "[::]:0" listens on the IPv6 wildcard, so the loopback address ::1 and any link-local
    // address of this host reach the same server.
    OpensslServer server(*cert_, "[::]:0");
    std::vector<std::pair<std::string, std::string>> cases = {{"::1", "::1"}, {"[::1]", "::1"}};
    // The zoned link-local case is added only when the host has such an address. The expected
    // resolvedIP is the text before '%', so "fe80::1%eth0" expects "fe80::1".
    if (auto linkLocal = linkLocalAddressWithZone()) {
        cases.emplace_back(*linkLocal, linkLocal->substr(0, linkLocal->find('%')));
    } else {
        std::cout << "no link-local IPv6 address here; only the loopback cases run\n";
    }
    for (const auto& [host, expectedIP] : cases) {
        SCOPED_TRACE(host);
        auto result = captureNow(host, server.port());
        EXPECT_EQ(result.resolvedIP, expectedIP);
        EXPECT_EQ(result.certificateDer, cert_->der());
    }
}

TEST(IdentityCaptureFailureTest, ServersThatCannotBeReachedOverTlsFailWithTheConnectionError) {
    std::uint16_t closedPort;
    {
        asio::io_context context;
        // Binding to port 0 makes the kernel pick an unused port. Leaving the scope closes the
        // acceptor, so nothing listens there during the capture and the connection is refused.
        asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    // Speaks plain HTTP/WebSocket, so the TLS handshake breaks down.
    testing_support::TestWebSocketServer plainServer;
    struct Case {
        std::string name;
        std::uint16_t port;
        std::optional<boost::system::error_code> code;
    };
    const std::vector<Case> cases = {
        {"refused port", closedPort, boost::system::error_code(asio::error::connection_refused)},
        {"server without TLS", plainServer.port(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            captureNow("127.0.0.1", c.port);
            ADD_FAILURE() << "reported as a capture";
        } catch (const IdentityCaptureError& error) {
            EXPECT_EQ(error.kind(), IdentityCaptureError::Kind::connectionFailed) << error.debugDescription();
            if (c.code) {
                EXPECT_EQ(error.code(), *c.code);
            }
        }
    }
}

// The kernel completes TCP connections to a listening socket that never accepts, so the TLS handshake
// waits forever unless the capture bounds it.
class SilentListener {
public:
    // Constructing the acceptor opens, binds and listens, but no accept is ever started and
    // context_ never runs. Connections therefore sit in the kernel's backlog with no peer
    // speaking.
    SilentListener() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
};

TEST(IdentityCaptureFailureTest, SilentServerHitsTheTimeLimit) {
    SilentListener listener;
    try {
        // A 200 ms limit keeps the test short; the capture must report timedOut rather than
        // connectionFailed.
        captureNow("127.0.0.1", listener.port(), std::chrono::milliseconds(200));
        FAIL() << "a silent server was reported as a capture";
    } catch (const IdentityCaptureError& error) {
        EXPECT_EQ(error.kind(), IdentityCaptureError::Kind::timedOut) << error.debugDescription();
    }
}

TEST(IdentityCaptureFailureTest, CancellingTheCallerEndsAPendingCapture) {
    SilentListener listener;
    asio::io_context context;
    std::exception_ptr outcome;
    bool done = false;
    // A time limit far beyond the test's own: only the cancellation can end this capture in time.
    auto handle = platform::spawn(context.get_executor(),
                                  NVRIdentityCapturer::capture("127.0.0.1", listener.port(), std::chrono::minutes(5)),
                                  [&](std::exception_ptr error) {
                                      outcome = error;
                                      done = true;
                                  });
    asio::steady_timer cancelSoon(context, std::chrono::milliseconds(50));
    cancelSoon.async_wait([&](auto) { handle.cancel(); });
    // run_one_for returns 0 when no handler ran within 20 s. A capture that ignores the cancel
    // therefore ends this loop with done still false instead of hanging the test.
    while (!done && context.run_one_for(std::chrono::seconds(20)) > 0) {
    }
    ASSERT_TRUE(done) << "the capture did not end after cancellation";
    ASSERT_TRUE(outcome);
    try {
        // Cancellation must surface as a system_error carrying operation_aborted and must not be
        // wrapped in an IdentityCaptureError, which the second handler rejects.
        std::rethrow_exception(outcome);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::system::error_code(asio::error::operation_aborted));
    } catch (const IdentityCaptureError& error) {
        FAIL() << "expected a cancellation, got " << error.debugDescription();
    }
}

TEST(IdentityCaptureHelpersTest, FingerprintIsLowerCaseHexWithLeadingZeros) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"39", "0b918943df0962bc7a1824c0555a389347b4febdc7cf9d1254406d80ce44e3f9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The characters of the input string are hashed as bytes. The second expected digest
        // begins with a 0, so any output that dropped leading zeros would come out shorter and
        // fail.
        EXPECT_EQ(nvr::sha256Hex(std::vector<std::uint8_t>(c.input.begin(), c.input.end())), c.digest);
    }
}

TEST(IdentityCaptureHelpersTest, AddressLosesEverythingFromTheFirstPercentSign) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fe80::1%en0", "fe80::1"}, {"fe80::1%25en0%x", "fe80::1"}, {"192.168.1.2", "192.168.1.2"}, {"%lo", ""}};
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        // The cases show that the cut happens at the first '%' only, that an address without '%'
        // comes back unchanged, and that a leading '%' leaves an empty string.
        EXPECT_EQ(nvr::addressWithoutZone(input), expected);
    }
}

} // namespace
