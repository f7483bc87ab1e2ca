// One Manager per user: a second start hands its argument to the first over a real local socket (the
// sending side on a thread of its own, as a second process would be), a socket left by a crashed instance is
// taken over, and messages over the cap are dropped unread. The reading of the message itself is checked apart
// from the socket too.

#include "SheetTestSupport.hpp"

#include "support/ChildProcess.hpp"

#include "Vantorix_Manager/App/SingleInstance.hpp"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace {

using manager::SingleInstance;
using sheet_testing::waitFor;

class SingleInstanceTest : public ::testing::Test {
protected:
    QString name(const char* leaf = "manager.sock") const {
        return QString::fromStdString((scratch.path() / leaf).string());
    }

    // Runs `work` on another thread while this thread's event loop serves the listener.
    template <class Work> auto elsewhere(Work work) {
        auto result = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    // Writes raw bytes as a client and reports whether the listener answered before closing.
    bool sendRaw(const QByteArray& bytes) {
        return elsewhere([serverName = name(), bytes] {
            QLocalSocket socket;
            socket.connectToServer(serverName);
            if (!socket.waitForConnected(5000)) {
                return false;
            }
            socket.write(bytes);
            socket.waitForBytesWritten(5000);
            return socket.waitForReadyRead(5000) && socket.bytesAvailable() > 0;
        });
    }

    static QByteArray frame(qint64 length, const QByteArray& payload) {
        char header[4];
        qToBigEndian(static_cast<quint32>(length), header);
        return QByteArray(header, 4) + payload;
    }

    testing_support::TemporaryDirectory scratch;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsArgumentToTheFirst) {
    SingleInstance first(name());
    EXPECT_EQ(first.start("ignored"), SingleInstance::Role::primary);
    EXPECT_TRUE(first.isListening());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    const std::vector<QByteArray> messages = {"vtss://invite?host=h&port=1", "", QByteArray(64 * 1024, 'u')};
    for (const auto& message : messages) {
        SCOPED_TRACE(message.left(40).toStdString());
        received.clear();
        const auto role = elsewhere([serverName = name(), message] {
            SingleInstance second(serverName);
            return second.start(message);
        });
        EXPECT_EQ(role, SingleInstance::Role::handedOver);
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.at(0).at(0).toByteArray(), message);
    }

    // Too long to pass on: the first is still told that a start happened.
    received.clear();
    const auto role = elsewhere([serverName = name()] {
        SingleInstance second(serverName);
        return second.start(QByteArray(64 * 1024 + 1, 'x'));
    });
    EXPECT_EQ(role, SingleInstance::Role::handedOver);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray());
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver) {
    // A bound socket file that nobody listens on, as a killed process leaves it.
    const auto path = name().toStdString();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    SingleInstance instance(name());
    EXPECT_EQ(instance.start("x"), SingleInstance::Role::primary);
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    EXPECT_TRUE(elsewhere([serverName = name()] { return SingleInstance::send(serverName, "hello"); }));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toByteArray(), "hello");
}

TEST_F(SingleInstanceTest, OversizedOrMalformedMessagesAreDroppedUnread) {
    SingleInstance instance(name());
    ASSERT_EQ(instance.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&instance, &SingleInstance::messageReceived);

    struct Case {
        const char* name;
        QByteArray bytes;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"announced over the cap", frame(64 * 1024 + 1, "x"), false},
        {"announced 4 GiB", frame(0xffffffffLL, ""), false},
        {"exactly as announced", frame(3, "abc"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        EXPECT_EQ(sendRaw(c.bytes), c.answered);
        QCoreApplication::processEvents();
        EXPECT_EQ(received.count(), c.answered ? 1 : 0);
    }
}

// ---- The listener's reading of what one connection has sent so far, apart from the socket ----

// A message as the sending instance frames it: the announced length, big-endian, then the bytes.
std::string framed(std::uint32_t announced, std::string_view payload) {
    std::string bytes = {static_cast<char>(announced >> 24), static_cast<char>(announced >> 16),
                         static_cast<char>(announced >> 8), static_cast<char>(announced)};
    return bytes.append(payload);
}

TEST(SingleInstanceFraming, AConnectionCarriesOneMessageOfAtMostTheCap) {
    using Status = manager::HandOverReading::Status;
    const std::string atTheCap = framed(64 * 1024, std::string(64 * 1024, 'u'));
    struct Case {
        std::string name;
        std::string received;
        Status status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing yet", "", Status::incomplete, ""},
        {"part of the length", std::string("\0\0\0", 3), Status::incomplete, ""},
        {"an empty message", framed(0, ""), Status::complete, ""},
        {"part of the message", framed(3, "ab"), Status::incomplete, ""},
        {"the whole message", framed(3, "abc"), Status::complete, "abc"},
        {"bytes after the message", framed(3, "abcd"), Status::refused, ""},
        {"a second message after the first", framed(1, "a") + framed(1, "b"), Status::refused, ""},
        {"a message of the cap", atTheCap, Status::complete, atTheCap.substr(4)},
        {"announced one byte over the cap, before any of it", framed(64 * 1024 + 1, ""), Status::refused, ""},
        {"announced 4 GiB", framed(0xffffffffu, "x"), Status::refused, ""},
        {"a length with its top byte set", framed(0x01000003u, "abc"), Status::refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = manager::readHandOver(c.received);
        EXPECT_EQ(reading.status, c.status);
        EXPECT_EQ(std::string(reading.message), c.message);
    }
}

// Random messages of every length class, as they arrive byte by byte: nothing before the last byte, the message
// at the last, a refusal for any byte more.
TEST(SingleInstanceFraming, EveryMessageUpToTheCapReadsBackAtItsLastByte) {
    using Status = manager::HandOverReading::Status;
    std::mt19937 random(20240613);
    std::vector<std::size_t> lengths = {0, 1, 2, 3, 4, 5, 255, 256, 65535, 64 * 1024};
    for (int i = 0; i < 20; ++i) {
        lengths.push_back(std::uniform_int_distribution<std::size_t>(0, 64 * 1024)(random));
    }
    for (const auto length : lengths) {
        SCOPED_TRACE(length);
        std::string payload(length, '\0');
        for (auto& byte : payload) {
            byte = static_cast<char>(random());
        }
        const std::string bytes = framed(static_cast<std::uint32_t>(length), payload);
        for (std::size_t received = 0; received < bytes.size(); ++received) {
            if (manager::readHandOver(std::string_view(bytes).substr(0, received)).status != Status::incomplete) {
                ADD_FAILURE() << "read as more than incomplete after " << received << " bytes";
                break;
            }
        }
        const auto whole = manager::readHandOver(bytes);
        EXPECT_EQ(whole.status, Status::complete);
        EXPECT_TRUE(whole.message == payload);
        EXPECT_EQ(manager::readHandOver(bytes + static_cast<char>(random())).status, Status::refused);
    }
    for (int i = 0; i < 20; ++i) {
        const auto announced = std::uniform_int_distribution<std::uint32_t>(64 * 1024 + 1, 0xffffffffu)(random);
        SCOPED_TRACE(announced);
        EXPECT_EQ(manager::readHandOver(framed(announced, "")).status, Status::refused);
        EXPECT_EQ(manager::readHandOver(framed(announced, "")).message, "");
    }
}

TEST_F(SingleInstanceTest, WithoutAListenerNothingIsHandedOver) {
    EXPECT_FALSE(SingleInstance::send(name("nobody.sock"), "x"));
    EXPECT_FALSE(SingleInstance::send(name("nobody.sock"), QByteArray(64 * 1024 + 1, 'x')));
}

} // namespace
