#include "NvrAPI/LiveVideoSession2.hpp"
#include "NvrAPI/AsioVideoChannel.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <memory>
#include <optional>
#include <thread>

using namespace nvr;
using tcp = asio::ip::tcp;

namespace {

// A real loopback connection: the session's end runs on `io` (driven by a thread of its own when started),
// the peer's end is read synchronously by the test.
class LiveVideoSession2Test : public ::testing::Test {
protected:
    void SetUp() override {
        tcp::acceptor acceptor(peerIo_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        tcp::socket client(io_);
        client.connect(acceptor.local_endpoint());
        peer_.emplace(acceptor.accept());
        // A broken close must fail the test, not hang it.
        timeval timeout{60, 0};
        ::setsockopt(peer_->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        channel_ = TcpVideoChannel::make(std::move(client));
    }

    void TearDown() override {
        work_.reset();
        if (thread_.joinable())
            thread_.join();
    }

    void startConnectionThread() {
        thread_ = std::thread([this] { io_.run(); });
    }

    // What the peer reads next: true for an orderly end of stream.
    bool peerSeesEndOfStream() {
        std::array<char, 16> buffer{};
        boost::system::error_code ec;
        peer_->read_some(asio::buffer(buffer), ec);
        return ec == asio::error::eof;
    }

    asio::io_context io_;
    asio::io_context peerIo_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    std::optional<tcp::socket> peer_;
    std::shared_ptr<TcpVideoChannel> channel_;
    std::thread thread_;
};

} // namespace

TEST_F(LiveVideoSession2Test, StopClosesTheConnectionSoThePeerSeesEndOfStream) {
    startConnectionThread();
    auto session = std::make_shared<LiveVideoSession2>(channel_);
    session->stop();
    EXPECT_TRUE(peerSeesEndOfStream());
}

TEST_F(LiveVideoSession2Test, StopOnlyQueuesTheCloseOnTheConnectionsThread) {
    LiveVideoSession2 session(channel_);
    session.stop(); // the connection thread is not running: nothing may block or close here
    EXPECT_TRUE(channel_->stream().is_open());
    io_.poll();
    EXPECT_FALSE(channel_->stream().is_open());
    EXPECT_TRUE(peerSeesEndOfStream());
}

TEST_F(LiveVideoSession2Test, SecondStopAndReleaseAfterStopAreHarmless) {
    startConnectionThread();
    std::weak_ptr<TcpVideoChannel> weakChannel = channel_;
    auto session = std::make_shared<LiveVideoSession2>(std::move(channel_));
    session->stop();
    EXPECT_TRUE(peerSeesEndOfStream()); // the first request closed it
    session->stop();
    EXPECT_FALSE(weakChannel.expired()); // the session keeps its channel after stop
    session.reset();
    work_.reset();
    thread_.join();
    EXPECT_TRUE(weakChannel.expired()); // released once the queued closes have run
}

TEST_F(LiveVideoSession2Test, ReleasingTheLastReferenceOnAnotherThreadClosesTheConnection) {
    startConnectionThread();
    auto session = std::make_shared<LiveVideoSession2>(std::move(channel_));
    std::thread([held = std::move(session)]() mutable { held.reset(); }).join();
    EXPECT_TRUE(peerSeesEndOfStream());
}

TEST_F(LiveVideoSession2Test, DataStillFlowsUntilStop) {
    startConnectionThread();
    auto session = std::make_shared<LiveVideoSession2>(channel_);
    asio::write(*peer_, asio::buffer("ping", 4));
    std::array<char, 4> got{};
    asio::read(channel_->stream(), asio::buffer(got)); // the connection thread is idle: safe to read here
    EXPECT_EQ(std::string(got.data(), got.size()), "ping");
    session->stop();
    EXPECT_TRUE(peerSeesEndOfStream());
}
