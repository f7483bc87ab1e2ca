#pragma once

// For the harnesses whose client talks to a peer of their own over loopback, both on one thread: the run ends
// when the client does, and never waits on a clock for it.

#include "Platform/Async/Asio.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Runs `io` until `done`. Whenever nothing is ready, the peer's connection is closed, which ends whatever the
// client still reads; a client that then waits with no connection left waits for a clock only, at most `limit`,
// and that is a fault.
template <class Peer>
void runUntilDone(asio::io_context& io, const bool& done, Peer& peer, std::chrono::seconds limit) {
    while (!done) {
        if (io.stopped())
            io.restart();
        if (io.poll() == 0 && !done) {
            if (!peer.connection || !peer.connection->is_open()) {
                if (io.run_one_for(limit) == 0)
                    fail("the client waits for nothing");
                continue;
            }
            peer.closeConnection();
        }
    }
}

// Closes the peer and runs what that makes ready, so nothing of the run is left suspended.
template <class Peer> void closePeer(asio::io_context& io, Peer& peer) {
    peer.acceptor.close();
    peer.closeConnection();
    io.restart();
    io.poll();
}

} // namespace fuzzing
