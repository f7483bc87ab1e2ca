#pragma once

namespace keychain_helper_test {

// The vtnvr_keychain_helper program this build made.
const char* helperPath();

} // namespace keychain_helper_test
