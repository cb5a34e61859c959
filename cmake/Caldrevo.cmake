# caldrevo_library(NAME [DEPS lib...] [LIBS external...])
# Builds src/NAME as an OBJECT library from every .cpp in its folder, so that modules and classes
# that register themselves at static initialisation survive into every program that links it.
# DEPS names our own libraries; programs link the whole closure of them (see caldrevo_link), so
# subsystems that call each other both ways need no link order.
function(caldrevo_library name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} OBJECT ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  set_property(TARGET ${name} PROPERTY CALDREVO_DEPS ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_ALL_LIBRARIES ${name})
endfunction()

function(_caldrevo_closure out)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _lib)
    if(NOT _lib IN_LIST _seen)
      list(APPEND _seen ${_lib})
      get_property(_deps TARGET ${_lib} PROPERTY CALDREVO_DEPS)
      list(APPEND _todo ${_deps})
    endif()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(_caldrevo_link_now target)
  _caldrevo_closure(_all ${ARGN})
  target_link_libraries(${target} PRIVATE ${_all})
endfunction()

# A program that links the shell carries its symbol map at its end, through which its crash
# report names the functions of a stack trace (scripts/appendmap.sh, after every link).
function(_caldrevo_append_map target)
  _caldrevo_closure(_all ${ARGN})
  if("shell" IN_LIST _all)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_SOURCE_DIR}/scripts/appendmap.sh $<TARGET_FILE:${target}> VERBATIM)
  endif()
endfunction()

# caldrevo_link(TARGET lib...): links the objects of the libraries and of everything they need.
# The closure is taken once every folder has declared its library, wherever the call stands.
function(caldrevo_link target)
  # A deferred call reads its variables when it runs, so the names are written into it now.
  string(JOIN " " _args ${target} ${ARGN})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _caldrevo_link_now ${_args})")
  # A build step belongs to the folder of its program.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _caldrevo_append_map ${_args})")
endfunction()

# caldrevo_test(NAME [SERIAL] [SOURCES...] DEPS lib...)
# One GoogleTest program per test folder; every test runs headless. SERIAL: its tests run with no
# other test beside them (programs driven in real time by a simulated user, whose timing a loaded
# machine would upset).
function(caldrevo_test name)
  cmake_parse_arguments(A "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  caldrevo_link(${name} ${A_DEPS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # Every test program runs headless (see tests/support/headless.cpp) and knows the build folder.
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/headless.cpp)
  target_compile_definitions(${name} PRIVATE CALDREVO_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             CALDREVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Labelled with the program, so that a run can pick programs (make tsan).
  set(_serial)
  if(A_SERIAL)
    set(_serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name} ${_serial})
endfunction()

# caldrevo_bench(NAME SOURCES... DEPS lib...)
function(caldrevo_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  caldrevo_link(${name} ${A_DEPS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
endfunction()
