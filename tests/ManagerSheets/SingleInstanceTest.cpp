// One Manager per user: a second start hands its argument to the first over a real local socket (the
// sending side on a thread of its own, as a second process would be), a socket left by a crashed instance is
// taken over, and messages over the cap are dropped unread.

#include "SheetTestSupport.hpp"

#include "support/ChildProcess.hpp"

#include "Vantorix_Manager/App/SingleInstance.hpp"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>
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

TEST_F(SingleInstanceTest, WithoutAListenerNothingIsHandedOver) {
    EXPECT_FALSE(SingleInstance::send(name("nobody.sock"), "x"));
    EXPECT_FALSE(SingleInstance::send(name("nobody.sock"), QByteArray(64 * 1024 + 1, 'x')));
}

} // namespace
