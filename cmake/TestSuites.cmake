# Run after a test program links (cmake -P): lists its tests and writes the ctest file that runs
# them one test suite a process (--gtest_filter=Suite.*), rather than one process a test. A test
# process costs about half a second before its first test (the dynamic loader, the sanitizers'
# start), which over thousands of tests was most of a test run.
#
#   TEST_EXECUTABLE   the program            CTEST_FILE      the file written
#   TEST_LABEL        its LABELS             WORKING_DIR     where it runs
#   SERIAL            1: RUN_SERIAL          DISCOVERY_TIMEOUT  seconds the listing may take
#   PROCESSORS        the cores an entry keeps busy (ctest -j counts them): a whole client beside its
#                     X server and stand-ins, whose waits a machine loaded past its cores would stretch
#   COSTS_FILE        tests/costs.txt: seconds of the long tests, "Suite.Test seconds" a line
#   ISOLATED_FILE     tests/isolated.txt: suites or tests that keep a process each
#   SPLIT_SECONDS     a suite whose known costs add up past this runs in parts of about this size
#
# Entries, named after the program and the suite: "test_x:Suite" (every test of it), "test_x:Suite#N"
# (part N of a long suite), "test_x:Suite.Test" (a test that runs alone: isolated, or disabled).
# The program's name keeps them apart: two programs may have suites of one name, and ctest sets
# a property on every entry of the name it is given, whichever folder declared it. A disabled test gets its own entry marked DISABLED, so
# ctest lists it as not run, as it did when every test had its own entry.

cmake_minimum_required(VERSION 3.25)

foreach(_var TEST_EXECUTABLE CTEST_FILE TEST_LABEL WORKING_DIR DISCOVERY_TIMEOUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "TestSuites.cmake: ${_var} not given")
  endif()
endforeach()
if(NOT DEFINED SPLIT_SECONDS)
  set(SPLIT_SECONDS 60)
endif()

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIR}"
                TIMEOUT ${DISCOVERY_TIMEOUT}
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${_rc}):\n${_out}\n${_err}")
endif()

# Known seconds per test.
set(_costed)
if(DEFINED COSTS_FILE AND EXISTS "${COSTS_FILE}")
  file(STRINGS "${COSTS_FILE}" _lines REGEX "^[^#]")
  foreach(_line IN LISTS _lines)
    # Whole seconds: cmake's arithmetic is integer.
    if(_line MATCHES "^([^ ]+) ([0-9]+)(\\.[0-9]*)?$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" _key)
      set(_cost_${_key} ${CMAKE_MATCH_2})
    endif()
  endforeach()
endif()

set(_isolated)
if(DEFINED ISOLATED_FILE AND EXISTS "${ISOLATED_FILE}")
  file(STRINGS "${ISOLATED_FILE}" _lines REGEX "^[^# ]")
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    list(APPEND _isolated "${_line}")
  endforeach()
endif()

# Suites in the program's order, each with its enabled tests; disabled tests apart.
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _out "${_out}")
set(_suites)
set(_disabled)
set(_suite "")
foreach(_line IN LISTS _out)
  string(REGEX REPLACE " *#.*$" "" _line "${_line}")
  if(_line MATCHES "^([^ ]+)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${_suite}" _skey)
    if(NOT DEFINED _tests_${_skey})
      set(_tests_${_skey})
      list(APPEND _suites "${_suite}")
    endif()
  elseif(_line MATCHES "^  ([^ ]+)$" AND NOT _suite STREQUAL "")
    set(_test "${CMAKE_MATCH_1}")
    # GoogleTest's own rule: the suite's or the test's name starts with DISABLED_ (after a
    # parameterised suite's prefix).
    if(_suite MATCHES "(^|/)DISABLED_" OR _test MATCHES "^DISABLED_")
      list(APPEND _disabled "${_suite}.${_test}")
    else()
      list(APPEND _tests_${_skey} "${_test}")
    endif()
  endif()
endforeach()

function(_arg out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(_script "")
set(_common_props LABELS "${TEST_LABEL}" WORKING_DIRECTORY "${WORKING_DIR}")
if(SERIAL)
  list(APPEND _common_props RUN_SERIAL TRUE)
endif()
if(DEFINED PROCESSORS AND PROCESSORS GREATER 1)
  list(APPEND _common_props PROCESSORS ${PROCESSORS})
endif()
# Every test of the entry skipped and none failed: the entry is reported skipped. A failure, a
# crash, or anything printed after the list leaves the entry judged by its exit code.
set(_skip_re "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

string(APPEND _script "set(_caldrevo_skip [==[${_skip_re}]==])\n")

macro(_add_entry name filter cost)
  _arg(_n "${TEST_LABEL}:${name}")
  _arg(_e "${TEST_EXECUTABLE}")
  _arg(_f "--gtest_filter=${filter}")
  string(APPEND _script "add_test(${_n} ${_e} ${_f})\n")
  string(APPEND _script "set_tests_properties(${_n} PROPERTIES")
  foreach(_p IN LISTS _common_props)
    _arg(_pv "${_p}")
    string(APPEND _script " ${_pv}")
  endforeach()
  string(APPEND _script " SKIP_REGULAR_EXPRESSION \"\${_caldrevo_skip}\"")
  if(NOT "${cost}" STREQUAL "0")
    string(APPEND _script " COST ${cost}")
  endif()
  string(APPEND _script ")\n")
endmacro()

foreach(_suite IN LISTS _suites)
  string(MAKE_C_IDENTIFIER "${_suite}" _skey)
  set(_tests ${_tests_${_skey}})
  if(NOT _tests)
    continue()
  endif()
  # Tests of the suite that run alone, and what is left of it.
  set(_together)
  foreach(_test IN LISTS _tests)
    if("${_suite}" IN_LIST _isolated OR "${_suite}.${_test}" IN_LIST _isolated)
      string(MAKE_C_IDENTIFIER "${_suite}.${_test}" _key)
      set(_c 0)
      if(DEFINED _cost_${_key})
        set(_c ${_cost_${_key}})
      endif()
      _add_entry("${_suite}.${_test}" "${_suite}.${_test}" ${_c})
    else()
      list(APPEND _together "${_test}")
    endif()
  endforeach()
  if(NOT _together)
    continue()
  endif()
  # Parts of about SPLIT_SECONDS by the known costs, in the program's order.
  set(_parts 0)
  set(_part_cost 0)
  set(_part_tests)
  set(_total 0)
  foreach(_test IN LISTS _together)
    string(MAKE_C_IDENTIFIER "${_suite}.${_test}" _key)
    set(_c 0)
    if(DEFINED _cost_${_key})
      set(_c ${_cost_${_key}})
    endif()
    math(EXPR _next "${_part_cost} + ${_c}")
    if(_part_tests AND _next GREATER SPLIT_SECONDS)
      math(EXPR _parts "${_parts} + 1")
      set(_part_${_parts} ${_part_tests})
      set(_part_${_parts}_cost ${_part_cost})
      set(_part_tests)
      set(_part_cost 0)
    endif()
    list(APPEND _part_tests "${_test}")
    math(EXPR _part_cost "${_part_cost} + ${_c}")
  endforeach()
  math(EXPR _parts "${_parts} + 1")
  set(_part_${_parts} ${_part_tests})
  set(_part_${_parts}_cost ${_part_cost})
  if(_parts EQUAL 1 AND NOT _together STREQUAL _tests)
    # Some of its tests run alone: the rest by name, so that the isolated ones do not run twice.
    list(TRANSFORM _together PREPEND "${_suite}.")
    string(JOIN ":" _filter ${_together})
    _add_entry("${_suite}" "${_filter}" ${_part_1_cost})
  elseif(_parts EQUAL 1)
    _add_entry("${_suite}" "${_suite}.*" ${_part_1_cost})
  else()
    foreach(_i RANGE 1 ${_parts})
      set(_names ${_part_${_i}})
      list(TRANSFORM _names PREPEND "${_suite}.")
      string(JOIN ":" _filter ${_names})
      _add_entry("${_suite}#${_i}" "${_filter}" ${_part_${_i}_cost})
    endforeach()
  endif()
endforeach()

foreach(_name IN LISTS _disabled)
  _arg(_n "${TEST_LABEL}:${_name}")
  _arg(_e "${TEST_EXECUTABLE}")
  _arg(_f "--gtest_filter=${_name}")
  string(APPEND _script "add_test(${_n} ${_e} ${_f} --gtest_also_run_disabled_tests)\n")
  string(APPEND _script "set_tests_properties(${_n} PROPERTIES DISABLED TRUE")
  foreach(_p IN LISTS _common_props)
    _arg(_pv "${_p}")
    string(APPEND _script " ${_pv}")
  endforeach()
  string(APPEND _script ")\n")
endforeach()

file(WRITE "${CTEST_FILE}" "${_script}")
