# Read by ctest through a test program's include file (cmake/Modules.cmake, vt_test): one test per test suite
# of the program, each running that suite's cases in one process. A suite whose cases all skip passes; a skip
# beside other cases must not hide their failures, so no output marks a suite skipped. VT_EXE, VT_LIST, VT_WORKDIR and
# VT_PROPERTIES come from the include file. The list is made again only when the program is newer than it.
if(NOT EXISTS "${VT_EXE}")
  add_test("${VT_NAME}_NOT_BUILT" "${VT_EXE}")
  return()
endif()
if(NOT EXISTS "${VT_LIST}" OR "${VT_EXE}" IS_NEWER_THAN "${VT_LIST}")
  execute_process(COMMAND "${VT_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${VT_WORKDIR}"
                  OUTPUT_VARIABLE listing
                  RESULT_VARIABLE result
                  TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${VT_EXE} --gtest_list_tests failed (${result}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  set(suiteEnabled FALSE)
  # A suite runs when it holds a case that is not disabled; "Suite." lines start a suite, indented lines are
  # its cases, and "  # GetParam() = ..." notes follow either.
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      if(suiteEnabled)
        list(APPEND suites "${suite}")
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(suiteEnabled FALSE)
    elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
      if(NOT suite MATCHES "^DISABLED_|/DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        set(suiteEnabled TRUE)
      endif()
    endif()
  endforeach()
  if(suiteEnabled)
    list(APPEND suites "${suite}")
  endif()
  set(content "")
  foreach(suite IN LISTS suites)
    string(APPEND content
      "add_test([==[${suite}]==] [==[${VT_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${VT_WORKDIR}]==] "
      "${VT_PROPERTIES})\n")
  endforeach()
  file(WRITE "${VT_LIST}" "${content}")
endif()
include("${VT_LIST}")
