/*
 * Reads a fixture file under VT_TEST_FIXTURES_DIR whole, in binary mode so its bytes pass through
 * unchanged.
 */
#include "support/Fixtures.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

std::string readFixture(std::string_view relativePath) {
    const std::string path = std::string(VT_TEST_FIXTURES_DIR) + "/" + std::string(relativePath);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read fixture " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testing_support
