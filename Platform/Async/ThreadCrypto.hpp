#pragma once

namespace platform {

// OpenSSL keeps per-thread state (its random generators among it) and frees it when the thread ends, but
// only until its own clean-up at process exit has run. A pool held in a static whose threads may be the
// first to use OpenSSL would register that clean-up after the pool, so the clean-up runs first and the
// threads joined afterwards leak their state. Calling this before starting such threads registers OpenSSL's
// clean-up earlier, so it runs after the pool's destructor has joined them.
void startCryptoBeforeThreads();

} // namespace platform
