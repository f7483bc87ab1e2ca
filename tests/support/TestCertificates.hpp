#pragma once

// Certificates for TLS tests, made at test time by the openssl command-line tool (run as a child process)
// in a temporary directory that is removed when the process ends.
//
//   const auto& certs = testing_support::TestCertificates::shared();   // made once per test program
//   TestHttpServer server(certs.selfSignedIp);                           // serve with one of them
//   auto pin = certs.selfSignedIp.der;                                   // pin it in a client
//   ScopedCertFile roots(certs.ca.certPath);                             // trust the private CA via SSL_CERT_FILE
//
// Tests that need certificates should call `TestCertificates::available()` first and GTEST_SKIP() when the
// openssl program is missing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct TestCertificate {
    std::string certPath; // PEM file
    std::string keyPath;  // PEM file, unencrypted
    std::string certPem;
    std::string keyPem;
    std::vector<std::uint8_t> der; // the certificate's DER bytes, what a pin holds
};

class TestCertificates {
public:
    // Self-signed leaf for "127.0.0.1" (CN and SAN IP:127.0.0.1).
    TestCertificate selfSignedIp;
    // Self-signed leaf for "localhost" (CN and SAN DNS:localhost, IP:127.0.0.1).
    TestCertificate selfSignedLocalhost;
    // A private certificate authority and a leaf it signed for the names "nvr.test" and "localhost" and
    // the address 127.0.0.1. Point SSL_CERT_FILE at `ca.certPath` to make the leaf verify.
    TestCertificate ca;
    TestCertificate caSignedLeaf;
    std::string directory;

    // Made on first use; throws std::runtime_error when openssl fails.
    static const TestCertificates& shared();
    // True when the openssl program can be run.
    static bool available();
};

// Sets SSL_CERT_FILE (and clears SSL_CERT_DIR) for its lifetime, restoring the previous values after.
// Affects TLS contexts made while it lives.
class ScopedCertFile {
public:
    explicit ScopedCertFile(const std::string& path);
    ~ScopedCertFile();
    ScopedCertFile(const ScopedCertFile&) = delete;
    ScopedCertFile& operator=(const ScopedCertFile&) = delete;

private:
    std::optional<std::string> previousFile_;
    std::optional<std::string> previousDir_;
};

// Runs a program with arguments (no shell), output discarded; returns its exit status (-1 when it could
// not be started).
int runProgram(const std::vector<std::string>& argv);

} // namespace testing_support
