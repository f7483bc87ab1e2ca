/*
 * Hands the tests the Manager program's path, taken from the VT_MANAGER_PROGRAM_PATH macro.
 */
#include "ManagerProgram/ProgramPath.hpp"

namespace manager_program_test {

const char* programPath() {
    return VT_MANAGER_PROGRAM_PATH;
}

} // namespace manager_program_test
