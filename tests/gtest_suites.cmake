# Read by ctest (through TEST_INCLUDE_FILES): one ctest entry per GoogleTest suite of a test program,
# each running that program with --gtest_filter=<suite>.*. Every start of a test program loads its
# two hundred shared libraries (about a quarter of a second); a process per test spent a third of the
# suite's time on that, a process per suite keeps the cost to a few dozen starts while ctest still runs
# suites side by side and names the suite that failed (its output names the test).
#
# Set by the caller: SUITES_BINARY (the test program), SUITES_LIST (the cached list of ctest lines),
# SUITES_PREFIX (put before each suite's name), SUITES_PROPERTIES (set on every entry),
# SUITES_WORKING_DIR.
if(NOT EXISTS "${SUITES_BINARY}")
  add_test("${SUITES_PREFIX}.NOT_BUILT" "${SUITES_PREFIX}.NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${SUITES_LIST}" OR NOT "${SUITES_LIST}" IS_NEWER_THAN "${SUITES_BINARY}"
   OR NOT "${SUITES_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  execute_process(
    COMMAND "${SUITES_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${SUITES_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SUITES_BINARY} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  # Suite lines start in the first column ("Suite.", "Instance/Suite.", "Suite/0.  # TypeParam = int");
  # test lines are indented, and gtest_main's greeting ("Running main() from ...") is neither.
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script "add_test([==[${SUITES_PREFIX}.${suite}]==] [==[${SUITES_BINARY}]==] "
        "[==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${SUITES_PREFIX}.${suite}]==] PROPERTIES WORKING_DIRECTORY "
        "[==[${SUITES_WORKING_DIR}]==] \${SUITES_PROPERTIES})\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    message(FATAL_ERROR "${SUITES_BINARY} lists no test")
  endif()
  file(WRITE "${SUITES_LIST}" "${script}")
endif()
include("${SUITES_LIST}")
