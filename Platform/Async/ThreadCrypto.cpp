#include "Platform/Async/ThreadCrypto.hpp"

#include <openssl/crypto.h>

namespace platform {

void startCryptoBeforeThreads() {
    // An option not yet done is needed: a call for what is already initialised returns before OpenSSL
    // registers its clean-up. The error texts are loaded by any TLS use anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

} // namespace platform
