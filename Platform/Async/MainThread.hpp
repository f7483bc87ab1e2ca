#pragma once

#include "Platform/Async/Asio.hpp"

namespace platform {

// The executor of "the main thread", where views, view models and other main-thread state live.
// The application installs an executor that posts to the GUI event loop (Platform/Desktop); tests
// install the executor of an io_context they run themselves.
class MainThread {
public:
    // Throws std::logic_error when nothing has been installed.
    static asio::any_io_executor executor();
    static void setExecutor(asio::any_io_executor executor);
    static bool hasExecutor();
    // Forgets the installed executor (tests).
    static void reset();
};

} // namespace platform
