#pragma once

#include "NvrAPI/LiveVideoSession2.hpp"
#include "Platform/Async/Asio.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>

#include <memory>
#include <utility>

namespace nvr {

// A video channel over an Asio stream (a TCP socket, or a TLS stream over one). The transport reads the
// stream on its executor; close() is carried over to that executor, so it is safe from any thread, and the
// posted close keeps the channel alive until it has run.
template <class Stream>
class AsioVideoChannel final : public VideoChannel, public std::enable_shared_from_this<AsioVideoChannel<Stream>> {
public:
    static std::shared_ptr<AsioVideoChannel> make(Stream stream) {
        return std::shared_ptr<AsioVideoChannel>(new AsioVideoChannel(std::move(stream)));
    }

    // For the transport, on the stream's executor only.
    Stream& stream() { return stream_; }

    void close() noexcept override {
        try {
            asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
                auto& socket = self->stream_.lowest_layer();
                boost::system::error_code ignored;
                socket.shutdown(asio::socket_base::shutdown_both, ignored);
                socket.close(ignored);
            });
        } catch (...) {
            // Nothing can be done about a close that cannot even be queued; the socket still closes when the
            // channel is destroyed.
        }
    }

private:
    explicit AsioVideoChannel(Stream stream) : stream_(std::move(stream)) {}
    Stream stream_;
};

using TcpVideoChannel = AsioVideoChannel<asio::ip::tcp::socket>;

} // namespace nvr
