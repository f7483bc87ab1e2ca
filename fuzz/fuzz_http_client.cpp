// The HTTP client's connection handling against a peer on the loopback whose answers are the input: several
// requests in turn over kept-alive and new connections, HEAD, inflation and body limits.
//
// Input: one byte of options, then the answers, separated by "<<next>>" (the peer writes the next answer to
// the next request on the same connection) or "<<close>>" (the peer writes the answer and closes the
// connection). Options: bits 0-1 the number of requests less one; bit 2 the second and fourth are HEAD;
// bit 3 inflation; bits 4-5 how the body is read (chunk by chunk, collected up to a limit, collected as an
// error body); bits 6-7 the body limit (16 bytes, 1 KiB, 64 KiB, none).
//
// Everything runs on one thread: the client's strands and the peer share one io_context. When nothing is left
// to run, both sides wait for the other, the client most often for bytes that an answer never sends; the peer
// then closes the connection it holds, as a server that gives up would. So every input ends, and ends the
// same way each time, without any clock.
//
// Properties: every request ends with a response or an HttpError, never another exception; a body read to
// its end stays within the limit it was read under.
#include "Platform/Http/Client.hpp"
#include "fuzz/LoopbackRun.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tcp = asio::ip::tcp;
using platform::http::HttpError;

using fuzzing::fail;

struct Answer {
    std::string bytes;
    bool close = false;
};

std::deque<Answer> answersOf(std::string_view rest) {
    std::deque<Answer> answers;
    constexpr std::string_view next = "<<next>>", close = "<<close>>";
    for (;;) {
        const auto atNext = rest.find(next), atClose = rest.find(close);
        const auto at = std::min(atNext, atClose);
        if (at == std::string_view::npos) {
            answers.push_back({std::string(rest), true});
            return answers;
        }
        answers.push_back({std::string(rest.substr(0, at)), at == atClose});
        rest.remove_prefix(at + (at == atClose ? close.size() : next.size()));
    }
}

// Answers each request head it reads with the next answer, on whatever connection the request came.
struct Peer {
    explicit Peer(asio::io_context& io) : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}

    asio::awaitable<void> serve() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error)
                co_return;
            connection.emplace(std::move(socket));
            co_await answerRequests();
            closeConnection();
        }
    }

    asio::awaitable<void> answerRequests() {
        std::string input;
        for (;;) {
            auto [error, size] = co_await asio::async_read_until(*connection, asio::dynamic_buffer(input), "\r\n\r\n",
                                                                 asio::as_tuple(asio::use_awaitable));
            if (error || answers.empty())
                co_return;
            input.erase(0, size); // GET and HEAD carry no body
            Answer answer = std::move(answers.front());
            answers.pop_front();
            auto [writeError, written] = co_await asio::async_write(*connection, asio::buffer(answer.bytes),
                                                                    asio::as_tuple(asio::use_awaitable));
            if (writeError || answer.close)
                co_return;
        }
    }

    void closeConnection() {
        if (connection) {
            boost::system::error_code ignored;
            connection->close(ignored);
        }
    }

    tcp::acceptor acceptor;
    std::optional<tcp::socket> connection;
    std::deque<Answer> answers;
};

enum class Read { chunks, collect, errorBody, chunks2 };

asio::awaitable<void> request(std::shared_ptr<platform::http::Client> client, std::string url,
                              platform::http::Method method, Read read, std::size_t limit) {
    try {
        platform::http::Request request;
        request.method = method;
        request.url = std::move(url);
        auto response = co_await client->execute(std::move(request));
        (void)response.status();
        (void)response.headers();
        (void)response.contentLength();
        std::size_t total = 0;
        switch (read) {
        case Read::chunks:
        case Read::chunks2:
            while (auto chunk = co_await response.nextChunk())
                total += chunk->size();
            break;
        case Read::collect:
            total = (co_await response.collect(limit)).size();
            if (total > limit)
                fail("a collected body is larger than its limit");
            break;
        case Read::errorBody:
            total = (co_await response.collectErrorBody(limit)).size();
            if (total > limit)
                fail("an error body is larger than its limit");
            break;
        }
    } catch (const HttpError& error) {
        (void)error.userMessage();
        (void)error.debugDescription();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    const int requests = 1 + (options & 3);
    const bool someHead = options & 4;
    const Read read = static_cast<Read>((options >> 4) & 3);
    constexpr std::size_t limits[] = {16, 1024, 64 * 1024, platform::http::defaultCollectLimit};
    const std::size_t limit = limits[(options >> 6) & 3];

    asio::io_context io;
    Peer peer(io);
    peer.answers = answersOf(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    platform::http::ClientConfiguration configuration;
    configuration.decompression = options & 8;
    // Backstops only: the peer gives up first, as soon as nothing else can happen.
    configuration.connectTimeout = std::chrono::seconds(5);
    configuration.readTimeout = std::chrono::seconds(5);
    auto client = std::make_shared<platform::http::Client>(configuration, io.get_executor());
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.acceptor.local_endpoint().port()) + "/f";

    asio::co_spawn(io, peer.serve(), asio::detached);
    bool done = false;
    asio::co_spawn(
        io,
        [](std::shared_ptr<platform::http::Client> client, std::string url, int requests, bool someHead, Read read,
           std::size_t limit) -> asio::awaitable<void> {
            for (int i = 0; i < requests; ++i) {
                const bool head = someHead && i % 2 == 1;
                co_await request(client, url, head ? platform::http::Method::head : platform::http::Method::get, read,
                                 limit);
            }
        }(client, url, requests, someHead, read, limit),
        [&done](std::exception_ptr error) {
            if (error)
                fail("a request ended with an exception that is not an HttpError");
            done = true;
        });
    fuzzing::runUntilDone(io, done, peer, std::chrono::seconds(6));
    client->shutdownNow();
    fuzzing::closePeer(io, peer);
    return 0;
}
