#include "support/TestWebSocketServer.hpp"

#include "support/TestWebSocketSession.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cctype>

namespace testing_support {

namespace {

using namespace wssession;

asio::awaitable<void> serveSocket(State* state, tcp::socket socket, std::size_t index) {
    try {
        if (state->options.tls) {
            co_await serveTls(state, std::move(socket), index);
        } else {
            co_await servePlain(state, std::move(socket), index);
        }
    } catch (const std::exception&) {
        // A refused TLS handshake, a dropped client: the end of this connection, recorded below.
    }
    // This runs after a normal end or a caught exception, so ended counts every finished
    // connection. A coroutine destroyed at shutdown never reaches it.
    state->record([&] { ++state->ended; });
}

asio::awaitable<void> acceptLoop(State* state) {
    for (;;) {
        tcp::socket socket = co_await state->acceptor->async_accept(asio::use_awaitable);
        std::size_t index = 0;
        // The index is taken under the record lock, so indices run 0, 1, 2 in accept order and
        // match connectionsAccepted.
        state->record([&] { index = state->accepted++; });
        asio::co_spawn(*state->context, serveSocket(state, std::move(socket), index), asio::detached);
    }
}

} // namespace

std::string TestWebSocketServer::Upgrade::header(const std::string& name) const {
    auto equalNoCase = [](const std::string& a, const std::string& b) {
        // A name of a different length never matches; otherwise each byte is compared after
        // std::tolower on its unsigned value.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                   return std::tolower(x) == std::tolower(y);
               });
    };
    for (const auto& [key, value] : headers) {
        if (equalNoCase(key, name)) {
            return value;
        }
    }
    return {};
}

TestWebSocketServer::TestWebSocketServer() : TestWebSocketServer(Options{}) {}

TestWebSocketServer::TestWebSocketServer(Options options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {
    // State keeps its own copy of the options, which the connection coroutines read through the
    // State pointer.
    state_->options = options_;
    if (options_.tls) {
        state_->tlsContext.use_certificate_chain(asio::buffer(options_.tls->certPem));
        state_->tlsContext.use_private_key(asio::buffer(options_.tls->keyPem), asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor->open(endpoint.protocol());
    state_->acceptor->set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor->bind(endpoint);
    state_->acceptor->listen();
    port_ = state_->acceptor->local_endpoint().port();
    asio::co_spawn(*state_->context, acceptLoop(state_.get()), asio::detached);
    thread_ = std::thread([context = state_->context.get()] { context->run(); });
}

TestWebSocketServer::~TestWebSocketServer() {
    // The order matters: stop and join end the thread before anything is torn down, and the
    // acceptor is released before the context it was created on.
    state_->context->stop();
    thread_.join();
    state_->acceptor.reset();
    // Destroys the pending session coroutines, closing their sockets.
    state_->context.reset();
}

std::string TestWebSocketServer::url(const std::string& path) const {
    return std::string(options_.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TestWebSocketServer::Upgrade> TestWebSocketServer::upgrades() const {
    std::lock_guard lock(state_->mutex);
    return state_->upgrades;
}

std::vector<WsFrame> TestWebSocketServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::optional<std::uint16_t> TestWebSocketServer::closeCode() const {
    std::lock_guard lock(state_->mutex);
    return state_->closeCode;
}

std::size_t TestWebSocketServer::connectionsAccepted() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}

std::size_t TestWebSocketServer::connectionsEnded() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

// Each wait lasts at most 20 ms, so a change is noticed even without a notification. The deadline
// is checked only between checks: with a limit of 0 the predicate runs once and its result is
// returned.
bool TestWebSocketServer::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The predicate takes the lock itself (through the getters); a short wait covers a change that
        // lands between the check and the wait.
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace testing_support
