/*
 * Returns the helper program's path, taken from the macro VT_KEYCHAIN_HELPER_PATH.
 */
#include "KeychainHelper/HelperPath.hpp"

namespace keychain_helper_test {

const char* helperPath() {
    return VT_KEYCHAIN_HELPER_PATH;
}

} // namespace keychain_helper_test
