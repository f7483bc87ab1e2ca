# One static library per module. Sources are picked up from the module's folders so that adding a
# file needs no edit here.
#
#   vt_module(NAME <target> DIRS <folders...> [EXCLUDE <folders...>] [DEPS <targets...>] [QT] [NOPCH])
#
# clang refuses a precompiled header built with other macros or flags than the file being compiled: a
# module whose libraries bring their own compile definitions says NOPCH.
#
# Non-Qt modules share one precompiled header of the Boost and standard headers nearly every file uses.
target_link_libraries(vt_options INTERFACE Boost::headers Boost::json)
set(VT_PCH_HEADERS
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <utility> <variant> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/io_context.hpp> <boost/asio/post.hpp> <boost/asio/strand.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/use_awaitable.hpp>
  <boost/json.hpp>)
# Qt modules and Qt test programs share a header with the same Boost and standard headers first, then the Qt
# headers most of their files use. The order matters: Qt's `emit`, `signals` and `slots` macros would break Boost
# headers read after them. It is built with the fewest Qt libraries (Widgets); clang accepts a header in a file
# whose own libraries define more macros (QT_NETWORK_LIB, QT_TESTLIB_LIB), never one that defines fewer.
set(VT_QT_HEADERS
  <QObject> <QPointer> <QString> <QWidget> <QLabel> <QPushButton> <QToolButton> <QVBoxLayout> <QHBoxLayout>
  <QDialog> <QMessageBox>)
set(VT_QT_PCH_HEADERS ${VT_PCH_HEADERS} ${VT_QT_HEADERS})
# Libraries build with -fPIC and programs with -fPIE, and a precompiled header serves only one of them.
add_library(vt_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(vt_pch PUBLIC vt_options)
target_precompile_headers(vt_pch PRIVATE ${VT_PCH_HEADERS})
add_library(vt_qt_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(vt_qt_pch PUBLIC vt_options Platform Qt6::Widgets)
target_precompile_headers(vt_qt_pch PRIVATE ${VT_QT_PCH_HEADERS})

function(vt_module)
  cmake_parse_arguments(M "QT;NOPCH" "NAME" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS M_DIRS)
    set(dir "${dir}/")
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE absdir)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${absdir}*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS M_EXCLUDE)
    set(dir "${dir}/")
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE absdir)
    list(FILTER sources EXCLUDE REGEX "^${absdir}")
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  endif()
  add_library(${M_NAME} STATIC ${sources})
  target_include_directories(${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${M_NAME} PUBLIC vt_options ${M_DEPS})
  if(M_QT)
    set_target_properties(${M_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${M_NAME} PUBLIC Qt6::Widgets)
    if(NOT M_NOPCH)
      target_precompile_headers(${M_NAME} REUSE_FROM vt_qt_pch)
    endif()
  elseif(NOT M_NOPCH)
    target_precompile_headers(${M_NAME} REUSE_FROM vt_pch)
  endif()
endfunction()

# A GoogleTest program per test folder; each test suite becomes one ctest entry.
#
#   vt_test(NAME <target> DIRS <folders...> DEPS <targets...> [QT] [LABELS <labels...>])
#
# LABELS go on every test of the program. The label "concurrency" marks the tests of the concurrent core,
# which `scripts/test --tsan` builds (target vt_concurrency_tests) and runs under ThreadSanitizer.
if(NOT TARGET vt_concurrency_tests)
  add_custom_target(vt_concurrency_tests)
endif()
# Replaces the test files in <sources_var> by files that each include six of them, by their path in the
# checkout. CMake's own unity files name them by absolute path, so no two checkouts share the compiled batches
# in ccache. A file that includes its own moc output stays apart, where AUTOMOC expects it, and so does one with
# definitions or precompiled-header settings of its own (set them before vt_test).
function(vt_unity_batches target sources_var)
  set(result)
  set(batches)
  set(batch)
  set(count 0)
  foreach(source IN LISTS ${sources_var})
    file(STRINGS ${source} moc_include REGEX "^#include \"[^\"]*\\.moc\"")
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(no_pch ${source} SKIP_PRECOMPILE_HEADERS)
    if(moc_include OR definitions OR no_pch)
      list(APPEND result ${source})
      continue()
    endif()
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(APPEND batch "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL 6)
      list(APPEND batches "${batch}")
      set(batch)
      set(count 0)
    endif()
  endforeach()
  if(batch)
    list(APPEND batches "${batch}")
  endif()
  set(index 0)
  foreach(content IN LISTS batches)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: a batch of test files.\n${content}" @ONLY)
    list(APPEND result ${file})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${sources_var} ${result} PARENT_SCOPE)
endfunction()

function(vt_test)
  cmake_parse_arguments(T "QT" "NAME" "DIRS;DEPS;LABELS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return() # no tests yet; the glob is re-checked at build time
  endif()
  if(VT_UNITY_TESTS)
    vt_unity_batches(${T_NAME} sources)
  endif()
  add_executable(${T_NAME} ${sources})
  target_link_libraries(${T_NAME} PRIVATE vt_options vt_test_support ${T_DEPS} GTest::gmock GTest::gtest)
  if(T_QT)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${T_NAME} PRIVATE vt_qt_test_main Qt6::Widgets Qt6::Test)
    target_precompile_headers(${T_NAME} REUSE_FROM vt_qt_test_pch_exe)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    target_precompile_headers(${T_NAME} REUSE_FROM vt_test_pch_exe)
  endif()
  # A safety net, not a deadline: the sanitizer builds run several times slower (the 100 MB inputs most).
  if(VT_SANITIZE OR VT_TSAN)
    set(properties TIMEOUT 1200)
  else()
    set(properties TIMEOUT 300)
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # One ctest test per test suite: the suite's cases share a process, which the sanitizer builds take
  # seconds to start. The suites are listed when ctest runs (cmake/GTestSuitesAtTestTime.cmake).
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(VT_NAME [==[${T_NAME}]==])
set(VT_EXE [==[$<TARGET_FILE:${T_NAME}>]==])
set(VT_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites.cmake]==])
set(VT_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(VT_PROPERTIES [==[${properties}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/GTestSuitesAtTestTime.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(vt_concurrency_tests ${T_NAME})
  endif()
endfunction()

# A program that ships: tests/Hardening checks the hardened release build of it with readelf.
function(vt_hardened_program target)
  set_property(GLOBAL APPEND PROPERTY VT_HARDENED_PROGRAMS ${target})
endfunction()
