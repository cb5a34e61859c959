# ---------------------------------------------------------------- layers
#
# The libraries stand in layers (cmake/Layers.cmake declares them, bottom first): a library calls
# only the libraries of the layers below its own, and inside a layer written "a < b < c" also
# those before it; libraries written side by side ("a b c") do not call each other. A layer calls
# up only through a hook that the layer above installs at start-up. The few calls that still run
# up inside a layer are listed there with caldrevo_upward, each with why.
#
# Configuring fails when a library's DEPS names one that does not stand below it (and no listed
# call runs that way); the test "layers" (scripts/layers.py) fails when an object file of a
# library references a symbol that only a library above it defines, outside the listed calls.

# caldrevo_layers(LAYER...): each argument one layer, bottom first.
function(caldrevo_layers)
  set(_rank 0)
  foreach(_layer IN LISTS ARGN)
    string(FIND "${_layer}" "<" _ordered)
    string(REPLACE "<" " " _names "${_layer}")
    separate_arguments(_names)
    set(_pos 0)
    foreach(_lib IN LISTS _names)
      set_property(GLOBAL PROPERTY CALDREVO_RANK_${_lib} ${_rank})
      if(_ordered GREATER -1)
        set_property(GLOBAL PROPERTY CALDREVO_POS_${_lib} ${_pos})
      else()
        set_property(GLOBAL PROPERTY CALDREVO_POS_${_lib} -1)
      endif()
      math(EXPR _pos "${_pos} + 1")
    endforeach()
    math(EXPR _rank "${_rank} + 1")
  endforeach()
  set_property(GLOBAL PROPERTY CALDREVO_LAYERS "${ARGN}")
endfunction()

# caldrevo_upward(FROM TO WHY "reason" SYMBOLS name...): calls that run up from FROM to TO, a
# library after it in the same layer, named without their parameters (Foo_Bar, gWord, Cls::Fn).
function(caldrevo_upward from to)
  cmake_parse_arguments(A "" "WHY" "SYMBOLS" ${ARGN})
  if(NOT A_WHY OR NOT A_SYMBOLS)
    message(FATAL_ERROR "caldrevo_upward(${from} ${to}): say WHY and name the SYMBOLS")
  endif()
  get_property(_rf GLOBAL PROPERTY CALDREVO_RANK_${from})
  get_property(_rt GLOBAL PROPERTY CALDREVO_RANK_${to})
  get_property(_pf GLOBAL PROPERTY CALDREVO_POS_${from})
  get_property(_pt GLOBAL PROPERTY CALDREVO_POS_${to})
  if(_rf STREQUAL "" OR NOT _rf EQUAL _rt OR _pf LESS 0 OR NOT _pf LESS _pt)
    message(FATAL_ERROR "caldrevo_upward(${from} ${to}): only a call to a library after it in the same "
                        "ordered layer may be listed; a call to a higher layer goes through a hook")
  endif()
  set_property(GLOBAL APPEND PROPERTY CALDREVO_UPWARD_${from} ${to})
  string(JOIN " " _names ${A_SYMBOLS})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_UPWARD_LINES "upward ${from} ${to} ${_names}")
endfunction()

# 1 in `out` when library `lower` stands below `upper` (a call from upper to lower is allowed).
function(_caldrevo_below out lower upper)
  get_property(_rl GLOBAL PROPERTY CALDREVO_RANK_${lower})
  get_property(_ru GLOBAL PROPERTY CALDREVO_RANK_${upper})
  get_property(_pl GLOBAL PROPERTY CALDREVO_POS_${lower})
  get_property(_pu GLOBAL PROPERTY CALDREVO_POS_${upper})
  if(_rl LESS _ru OR (_rl EQUAL _ru AND _pl GREATER -1 AND _pl LESS _pu))
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# Run once every library is declared: the DEPS of each against the layers, and the list of
# libraries, their objects and the listed upward calls for the object-file check.
function(_caldrevo_check_layers)
  get_property(_libs GLOBAL PROPERTY CALDREVO_ALL_LIBRARIES)
  set(_content "")
  foreach(_lib IN LISTS _libs)
    get_property(_deps TARGET ${_lib} PROPERTY CALDREVO_DEPS)
    get_property(_upward GLOBAL PROPERTY CALDREVO_UPWARD_${_lib})
    foreach(_dep IN LISTS _deps)
      _caldrevo_below(_ok ${_dep} ${_lib})
      if(NOT _ok AND NOT _dep IN_LIST _upward)
        message(FATAL_ERROR "The library ${_lib} names ${_dep} in its DEPS, but ${_dep} does not stand below "
                            "${_lib} (cmake/Layers.cmake): call it through a hook that ${_dep} installs, or "
                            "list the calls there with caldrevo_upward.")
      endif()
    endforeach()
    get_property(_rank GLOBAL PROPERTY CALDREVO_RANK_${_lib})
    get_property(_pos GLOBAL PROPERTY CALDREVO_POS_${_lib})
    string(APPEND _content "library ${_lib} ${_rank} ${_pos} $<JOIN:$<TARGET_OBJECTS:${_lib}>, >\n")
  endforeach()
  get_property(_lines GLOBAL PROPERTY CALDREVO_UPWARD_LINES)
  foreach(_line IN LISTS _lines)
    string(APPEND _content "${_line}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${_content}")
  add_test(NAME layers COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/layers.py ${CMAKE_BINARY_DIR}/layers.txt)
endfunction()

# ---------------------------------------------------------------- libraries and programs

# caldrevo_library(NAME [DEPS lib...] [LIBS external...])
# Builds src/NAME as an OBJECT library from every .cpp in its folder, so that modules and classes
# that register themselves at static initialisation survive into every program that links it.
# DEPS names our own libraries below it; programs link the whole closure of them (see
# caldrevo_link).
function(caldrevo_library name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS" ${ARGN})
  get_property(_rank GLOBAL PROPERTY CALDREVO_RANK_${name})
  if(_rank STREQUAL "")
    message(FATAL_ERROR "The library ${name} stands in no layer: give it its place in cmake/Layers.cmake.")
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} OBJECT ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  set_property(TARGET ${name} PROPERTY CALDREVO_DEPS ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_ALL_LIBRARIES ${name})
endfunction()

# Libraries not ours (a fuzz program's outside libraries) are kept as they are.
function(_caldrevo_closure out)
  get_property(_ours GLOBAL PROPERTY CALDREVO_ALL_LIBRARIES)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _lib)
    if(NOT _lib IN_LIST _seen)
      list(APPEND _seen ${_lib})
      if(_lib IN_LIST _ours)
        get_property(_deps TARGET ${_lib} PROPERTY CALDREVO_DEPS)
        list(APPEND _todo ${_deps})
      endif()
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

# caldrevo_test_support(TARGET): the target learns the build and source folders at run time
# (tests/support/paths.h). Their names stand on the command line of one object alone, compiled
# once: a test object whose command line named them would miss the compiler cache in every clone
# made in another folder (CI's).
function(caldrevo_test_support target)
  if(NOT TARGET caldrevo_test_paths)
    add_library(caldrevo_test_paths OBJECT ${CMAKE_SOURCE_DIR}/tests/support/paths.cpp)
    target_include_directories(caldrevo_test_paths PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(caldrevo_test_paths PRIVATE CALDREVO_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                           CALDREVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_library(caldrevo_test_headless OBJECT ${CMAKE_SOURCE_DIR}/tests/support/headless.cpp)
    target_include_directories(caldrevo_test_headless PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(caldrevo_test_headless PRIVATE GTest::gtest)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE caldrevo_test_paths)
endfunction()

# caldrevo_test_file(TARGET MACRO FILE): the macro holds the path of FILE (a file the build makes,
# such as $<TARGET_FILE:...>) below the build folder; the test finds it as
# testsupport::InBuild(MACRO), and its command line stays the same in every clone.
function(caldrevo_test_file target macro file)
  target_compile_definitions(${target} PRIVATE ${macro}="$<PATH:RELATIVE_PATH,${file},${CMAKE_BINARY_DIR}>")
endfunction()

# caldrevo_test_suites(TARGET SERIAL): one ctest entry a test suite of the GoogleTest program
# TARGET (cmake/TestSuites.cmake), RUN_SERIAL when SERIAL is true, listed after every link so
# that a new test runs without configuring again; the list is read by ctest through the include
# file, which stands in a test that fails while the program is not built.
function(caldrevo_test_suites name serial)
  set(_processors 1)
  if(ARGC GREATER 2)
    set(_processors ${ARGV2})
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR})
  set(_ctest_file ${_dir}/${name}_suites.cmake)
  set(_serial 0)
  if(serial)
    set(_serial 1)
  endif()
  add_custom_command(
    TARGET ${name} POST_BUILD BYPRODUCTS ${_ctest_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D CTEST_FILE=${_ctest_file}
            -D TEST_LABEL=${name} -D WORKING_DIR=${_dir} -D SERIAL=${_serial} -D PROCESSORS=${_processors} -D DISCOVERY_TIMEOUT=60
            -D COSTS_FILE=${CMAKE_SOURCE_DIR}/tests/costs.txt
            -D ISOLATED_FILE=${CMAKE_SOURCE_DIR}/tests/isolated.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake
    VERBATIM)
  set(_include ${_dir}/${name}_include.cmake)
  file(WRITE ${_include}
       "if(EXISTS \"${_ctest_file}\")\n"
       "  include(\"${_ctest_file}\")\n"
       "else()\n"
       "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# caldrevo_test(NAME [SERIAL] [PROCESSORS n] [SOURCES...] DEPS lib...)
# One GoogleTest program per test folder; every test runs headless. SERIAL: its tests run with no
# other test beside them: programs whose input devices are polled once a frame, driven by a
# simulated user with presses and gaps of a fixed length (a double click's window, say), which a
# loaded machine would stretch past what the program sees.
function(caldrevo_test name)
  cmake_parse_arguments(A "SERIAL" "PROCESSORS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_PROCESSORS)
    set(A_PROCESSORS 1)
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  caldrevo_link(${name} ${A_DEPS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # Every test program runs headless (see tests/support/headless.cpp) and knows the build folder.
  caldrevo_test_support(${name})
  target_link_libraries(${name} PRIVATE caldrevo_test_headless)
  # Labelled with the program, so that a run can pick programs (make tsan).
  caldrevo_test_suites(${name} "${A_SERIAL}" ${A_PROCESSORS})
endfunction()

# caldrevo_bench(NAME [OWN_MAIN] SOURCES... DEPS lib...)
# OWN_MAIN: the program starts the benchmarks itself (from inside a run of the game, say).
function(caldrevo_bench name)
  cmake_parse_arguments(A "OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  caldrevo_link(${name} ${A_DEPS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  # Benchmarks share the tests' fixtures, which find the build folder at run time.
  caldrevo_test_support(${name})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_BENCH_FILES "$<TARGET_FILE:${name}>")
endfunction()

# Every benchmark program is declared: the list make bench runs (a program of a target since
# removed may linger in the build folder; it is not run).
function(_caldrevo_bench_list)
  get_property(_files GLOBAL PROPERTY CALDREVO_BENCH_FILES)
  string(JOIN "\n" _content ${_files})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/programs.txt CONTENT "${_content}\n")
endfunction()

# caldrevo_fuzz(NAME SOURCE LIBS... [SEEDS pattern...])
# A libFuzzer program, built only when CALDREVO_FUZZ is on (clang; see the top CMakeLists.txt: the
# whole tree then carries the fuzzer's coverage and the address and undefined-behaviour checks, so
# the program links the instrumented libraries rather than building their sources again). LIBS
# are our libraries, whose closure is linked, and outside ones. SEEDS start its corpus (make
# fuzz): files of the build folder, as globs relative to it; "archive:member-glob" takes the
# matching entries out of a BIG archive, "picture>format" converts a picture with ImageMagick.
# Inputs that once failed are kept in fuzz/corpus/NAME beside the source and seed it too.
function(caldrevo_fuzz name source)
  if(NOT CALDREVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SEEDS" ${ARGN})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    list(APPEND A_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}/*)
  endif()
  add_executable(${name} ${source})
  caldrevo_link(${name} ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  string(JOIN " " _seeds ${A_SEEDS})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_FUZZ_LINES "${name} $<TARGET_FILE:${name}> ${_seeds}")
  set_property(GLOBAL APPEND PROPERTY CALDREVO_FUZZ_TARGETS ${name})
endfunction()

# caldrevo_fuzz_seeds(NAME SOURCE LIBS...)
# A program that writes seeds for fuzz programs with our own writers and encoders, for inputs that
# the demo data does not hold (packets, compressed blocks, coded frames): run by fuzz_corpus as
# NAME CORPUS BUILD, it writes each seed into CORPUS/<fuzz program>/ and fails when a seed it made
# does not pass the first checks of its reader. Built only when CALDREVO_FUZZ is on.
function(caldrevo_fuzz_seeds name source)
  if(NOT CALDREVO_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  caldrevo_link(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                                             ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY CALDREVO_FUZZ_SEEDERS ${name})
endfunction()

# Run once every fuzz program is declared: the list that make fuzz runs (scripts/fuzz.sh), one
# program a line with its path and seeds, and the targets that build them all and their corpus
# from the demo data.
function(_caldrevo_fuzz_list)
  if(NOT CALDREVO_FUZZ)
    return()
  endif()
  get_property(_lines GLOBAL PROPERTY CALDREVO_FUZZ_LINES)
  get_property(_targets GLOBAL PROPERTY CALDREVO_FUZZ_TARGETS)
  string(JOIN "\n" _content ${_lines})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${_content}\n")
  get_property(_seeders GLOBAL PROPERTY CALDREVO_FUZZ_SEEDERS)
  set(_seeding)
  foreach(_seeder IN LISTS _seeders)
    list(APPEND _seeding COMMAND $<TARGET_FILE:${_seeder}> ${CMAKE_BINARY_DIR}/corpus ${CMAKE_BINARY_DIR})
  endforeach()
  add_custom_target(fuzz_corpus
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/fuzzcorpus.py ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/fuzz/targets.txt
            ${CMAKE_BINARY_DIR}/corpus
    ${_seeding}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/fuzzcorpus.py
    COMMENT "Seed corpus of the fuzz programs from the demo data and our writers" VERBATIM)
  add_dependencies(fuzz_corpus demodata democars demoshapes demofonts demosounds tracks demoguiviv demoreplay demoweb
                   ${_seeders})
  add_custom_target(fuzz_all DEPENDS ${_targets})
  add_dependencies(fuzz_all fuzz_corpus)
endfunction()
