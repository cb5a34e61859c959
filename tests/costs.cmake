# Read by ctest in every test folder after the folder's tests are declared: the tests of
# tests/costs.txt get their usual run time as their cost, so that a build folder with no times of
# its own yet (a fresh clone, CI) starts them first rather than leaving one to run alone at the end.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/costs.txt" _caldrevo_costs REGEX "^[^#]")
foreach(_caldrevo_line IN LISTS _caldrevo_costs)
  if(_caldrevo_line MATCHES "^([^ ]+) ([0-9.]+)$")
    set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES COST ${CMAKE_MATCH_2})
  endif()
endforeach()
