#include "NvrNet/Media/BlockingWork.hpp"

namespace nvr {

asio::thread_pool& blockingWorkPool() {
    static asio::thread_pool pool(2);
    return pool;
}

} // namespace nvr
