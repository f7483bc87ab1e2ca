/*
 * Creates TLS certificates at test time by running the openssl command-line tool in a child
 * process, writing into a directory made by mkdtemp. Each PEM pair is then read back and converted
 * to DER with the OpenSSL library. shared() builds every certificate exactly once, in a
 * function-local static Maker, whose destructor deletes the directory at program exit. runProgram
 * forks and execs without a shell, with stdio sent to /dev/null. ScopedCertFile saves, overrides
 * and later restores SSL_CERT_FILE and SSL_CERT_DIR.
 */
#include "support/TestCertificates.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Reads the whole file in binary mode through rdbuf.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Parses only the first certificate in the PEM text.
std::vector<std::uint8_t> derOfPem(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert) {
        throw std::runtime_error("TestCertificates: unreadable PEM certificate");
    }
    // Two passes: with a null output, i2d_X509 returns the encoded length. The second call writes
    // the bytes and advances its pointer, which is why a separate out is passed rather than
    // der.data().
    int length = i2d_X509(cert, nullptr);
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(cert, &out);
    X509_free(cert);
    return der;
}

// On a non-zero status, throws with the arguments joined by spaces, so the message shows the
// command that failed.
void run(const std::vector<std::string>& argv) {
    if (runProgram(argv) != 0) {
        std::string command;
        for (const auto& arg : argv) {
            command += arg + " ";
        }
        throw std::runtime_error("TestCertificates: failed: " + command);
    }
}

TestCertificate load(const std::string& certPath, const std::string& keyPath) {
    TestCertificate cert;
    cert.certPath = certPath;
    cert.keyPath = keyPath;
    cert.certPem = readFile(certPath);
    cert.keyPem = readFile(keyPath);
    cert.der = derOfPem(cert.certPem);
    return cert;
}

// Writes <dir>/<name>.pem and <dir>/<name>.key; for example, name "ip" gives ip.pem and ip.key.
// The key is an unencrypted P-256 key (-nodes), and the certificate is valid for 30 days.
TestCertificate selfSigned(const std::string& dir, const std::string& name, const std::string& cn,
                           const std::string& san) {
    std::string cert = dir + "/" + name + ".pem";
    std::string key = dir + "/" + name + ".key";
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key, "-out", cert, "-days", "30", "-subj", "/CN=" + cn, "-addext", "subjectAltName=" + san});
    return load(cert, key);
}

// Builds the certificates in order: the two self-signed ones, the CA, then the leaf signed by the
// CA. If any openssl run fails, the constructor throws out of shared(). A function-local static
// whose initializer throws is initialized again on the next call.
struct Maker {
    TestCertificates certs;
    Maker() {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real path afterwards.
        char pattern[] = "/tmp/vt-test-certs-XXXXXX";
        if (!mkdtemp(pattern)) {
            throw std::runtime_error("TestCertificates: cannot make a temporary directory");
        }
        std::string dir = pattern;
        certs.directory = dir;
        certs.selfSignedIp = selfSigned(dir, "ip", "127.0.0.1", "IP:127.0.0.1");
        certs.selfSignedLocalhost = selfSigned(dir, "localhost", "localhost", "DNS:localhost,IP:127.0.0.1");

        std::string caCert = dir + "/ca.pem";
        std::string caKey = dir + "/ca.key";
        // basicConstraints CA:TRUE and keyCertSign are needed for this certificate to verify as
        // the leaf's issuer.
        run({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-keyout",
             caKey,
             "-out",
             caCert,
             "-days",
             "30",
             "-subj",
             "/CN=Test Root CA",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
        certs.ca = load(caCert, caKey);

        std::string leafKey = dir + "/leaf.key";
        std::string leafCsr = dir + "/leaf.csr";
        std::string leafCert = dir + "/leaf.pem";
        std::string extFile = dir + "/leaf.ext";
        // The temporary ofstream is destroyed at the end of this statement, so the file is flushed
        // and closed before openssl reads it through -extfile.
        std::ofstream(extFile) << "basicConstraints=CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature\n"
                                  "extendedKeyUsage=serverAuth\n"
                                  "subjectAltName=DNS:nvr.test,DNS:localhost,IP:127.0.0.1\n";
        run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             leafKey, "-out", leafCsr, "-subj", "/CN=nvr.test"});
        // -CAcreateserial writes a serial file beside the CA certificate, inside the same
        // directory, so remove_all deletes it too.
        run({"openssl", "x509", "-req", "-in", leafCsr, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial", "-out",
             leafCert, "-days", "30", "-extfile", extFile});
        certs.caSignedLeaf = load(leafCert, leafKey);
    }
    // Uses the error_code overload so that a failed cleanup at exit cannot throw from a
    // destructor.
    ~Maker() {
        std::error_code ignored;
        std::filesystem::remove_all(certs.directory, ignored);
    }
};

} // namespace

// A function-local static, so concurrent first calls still build the certificates only once.
const TestCertificates& TestCertificates::shared() {
    static Maker maker;
    return maker.certs;
}

bool TestCertificates::available() {
    // The probe runs once per process, and its result is cached.
    static const bool found = runProgram({"openssl", "version"}) == 0;
    return found;
}

int runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        // execvp takes char* const[]. The strings belong to argv, which outlives the exec.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit ends the child without running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    int status = 0;
    // Retried when a signal interrupts the wait. Any other failure returns -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // Death by a signal also returns -1, the same as a program that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScopedCertFile::ScopedCertFile(const std::string& path) {
    // Saves the current values so the destructor can restore them.
    if (const char* file = std::getenv("SSL_CERT_FILE")) {
        previousFile_ = file;
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR")) {
        previousDir_ = dir;
    }
    setenv("SSL_CERT_FILE", path.c_str(), 1);
    // An empty directory list keeps the system's own roots out of the test.
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
}

// A variable that was unset before the constructor ran is unset again, not set to empty.
ScopedCertFile::~ScopedCertFile() {
    if (previousFile_) {
        setenv("SSL_CERT_FILE", previousFile_->c_str(), 1);
    } else {
        unsetenv("SSL_CERT_FILE");
    }
    if (previousDir_) {
        setenv("SSL_CERT_DIR", previousDir_->c_str(), 1);
    } else {
        unsetenv("SSL_CERT_DIR");
    }
}

} // namespace testing_support
