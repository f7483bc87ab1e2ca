# Compiler launcher, warnings, sanitizers and the options every target of ours shares.
# The launcher runs ccache, and makes the precompiled headers shareable between checkouts.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/compile-launcher)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/compile-launcher)
endif()

add_library(vt_options INTERFACE)
target_compile_options(vt_options INTERFACE
  -pthread -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  -fdiagnostics-color=always
  # Precompiled headers without the headers' modification times, so a fresh checkout at the same place
  # builds the same header and ccache can reuse the objects compiled with it.
  "SHELL:-Xclang -fno-pch-timestamp"
  # Debug information names the build folder relative to the checkout, so ccache may reuse objects with
  # debug information between checkouts at different places.
  -fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
# Asio and Beast are compiled once (Platform/Async/AsioImpl.cpp) instead of in every file.
target_compile_definitions(vt_options INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ALLOW_DEPRECATED_HEADERS)
target_link_libraries(vt_options INTERFACE Threads::Threads)

# The harnesses are built in the sanitizer tree: one instrumented build serves the tests and the fuzzing.
if(VT_FUZZ)
  set(VT_SANITIZE ON)
endif()
if(VT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Release builds are hardened: stack protector and clash protection, fortified libc calls, control-flow
# protection, position-independent executables with the relocations made read-only at start.
# tests/Hardening checks the programs listed with vt_hardened_program() for it.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT VT_SANITIZE AND NOT VT_TSAN)
  set(VT_HARDENED ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection=full
                      -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro,-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
else()
  set(VT_HARDENED OFF)
endif()

# With the harnesses, everything is also instrumented for libFuzzer's coverage; only the harness programs link
# its driver (fuzz/CMakeLists.txt). The sanitizer runtime answers the coverage calls in the test programs.
if(VT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
