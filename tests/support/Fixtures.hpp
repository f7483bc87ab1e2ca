#pragma once
// Input files kept under tests/fixtures/ (e.g. inputs a fuzz harness found), read whole.

#include <string>
#include <string_view>

namespace testing_support {

// The bytes of tests/fixtures/<relativePath>; throws std::runtime_error when it cannot be read.
std::string readFixture(std::string_view relativePath);

} // namespace testing_support
