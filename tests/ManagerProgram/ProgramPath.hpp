#pragma once

namespace manager_program_test {

// The VantorixManager program this build made.
const char* programPath();

} // namespace manager_program_test
