# Constants baked in at configure time: the program's name, version and build, and the support address.
set(VT_SUPPORT_EMAIL "support@example.com" CACHE STRING "Address that feedback reports are sent to")
foreach(value IN ITEMS "${VT_SUPPORT_EMAIL}" "${VT_BUILD_NUMBER}")
  if(value MATCHES "[\"\\\\]")
    message(FATAL_ERROR "BuildInfo: quotes and backslashes are not allowed in ${value}")
  endif()
endforeach()
set(VT_APP_NAME "Vantorix Manager")
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildInfo.hpp.in ${CMAKE_BINARY_DIR}/generated/BuildInfo.hpp @ONLY)
