#include "NvrNet/Media/BlockingWork.hpp"

#include "Platform/Async/ThreadCrypto.hpp"

namespace nvr {

asio::thread_pool& blockingWorkPool() {
    // The pool's threads make identifiers with OpenSSL's generator (see startCryptoBeforeThreads).
    static asio::thread_pool pool((platform::startCryptoBeforeThreads(), 2));
    return pool;
}

} // namespace nvr
