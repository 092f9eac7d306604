# Helpers shared by every folder's CMakeLists.txt.

# Firmware sources compiled outside the unity batches, by file name (see
# unitsim_library).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity_separate.txt UNITSIM_UNITY_SEPARATE REGEX "^[^#]")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/unity_separate.txt)
# Test sources compiled on their own in a unity build (see unitsim_tests), by
# path below tests/.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity_separate_tests.txt UNITSIM_TEST_UNITY_SEPARATE REGEX "^[^#]")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/unity_separate_tests.txt)

# unitsim_library(<folder> [DEPS <lib>...] [LIBS <imported>...])
# Builds the static library of src/<folder> from every .cpp below it. The
# target is named after the folder with "/" replaced by "_" (ui/framework ->
# ui_framework). Headers are included as "<folder>/<file>.h" from src/.
function(unitsim_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp)
    # Written only when its text changes, so that a configure run leaves it
    # (and all that is built from it) alone.
    file(CONFIGURE OUTPUT ${stub} CONTENT "// ${folder} has no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  # Unity builds: the library's sources are compiled in batches of
  # UNITSIM_UNITY_BATCH files, each batch one translation unit, so that the
  # headers they share are parsed once per batch instead of once per file.
  # File-local names (anonymous namespace, static) of files in one batch must
  # differ; a file whose names clash with another's of its library is named
  # in cmake/unity_separate.txt and compiled on its own.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${UNITSIM_UNITY}
    UNITY_BUILD_BATCH_SIZE ${UNITSIM_UNITY_BATCH})
  foreach(src IN LISTS sources)
    get_filename_component(file ${src} NAME)
    if(file IN_LIST UNITSIM_UNITY_SEPARATE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  # In a fuzzing tree the firmware is built once, with the coverage the fuzzers
  # steer by; the test programs of the same tree link it too (the sanitizer
  # runtime answers the coverage calls outside a fuzzer).
  if(UNITSIM_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# unitsim_tests(<folder> [LIBS <imported>...] [SUPPORT <stem>...]
#               [OWN_PROCESS <gtest pattern>...] [WAITING <shards>])
# Links every tests/<folder>/*.cpp into one GoogleTest program test_<name>
# (ui/framework -> test_ui_framework), built in the folder's binary directory
# and linked against the firmware libraries. Test names and non-static symbols
# must be unique within a folder: file-local helpers go in an anonymous
# namespace.
# CTest runs the program's tests in UNITSIM_TEST_SHARDS processes
# (test_<name>:<index>, each a GoogleTest shard), so tests share a process by
# default and must leave no state behind for the next one. Tests that truly
# need a fresh process (process-wide state they cannot reset, such as the
# firmware heap's region) are named by OWN_PROCESS as --gtest_filter patterns
# (Suite.Name, Suite.*); each of them runs as a CTest test of its own under
# its full GoogleTest name, and the shards leave them out. Configuring with
# -DUNITSIM_TEST_EACH_PROCESS=ON runs every test as a process of its own, so
# that `ctest -R <Suite.Name>` picks single tests.
# WAITING marks a program whose tests mostly wait (on a running unit's key
# script or clock) rather than compute: it runs in <shards> processes instead,
# all labelled `waits`, so that scripts/run-tests can run many of them at
# once beside the tests that keep the cores busy.
# Shared test helpers of the folder go in tests/<folder>/support/*.cpp and are
# built as the object library test_support_<name>; helpers several folders use
# live in tests/support/<stem>.cpp, named by SUPPORT, and are built once for
# all folders. Optimised builds compile the test code at -O1 without debug
# information: the code under test keeps the build's own flags, and the test
# code builds in half the time.
function(unitsim_tests folder)
  cmake_parse_arguments(ARG "" "WAITING" "LIBS;SUPPORT;OWN_PROCESS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/support/*.cpp)
  if(NOT sources)
    return()
  endif()
  unitsim_test_flags()
  set(target test_${name})
  if(support)
    add_library(test_support_${name} OBJECT ${support})
    target_precompile_headers(test_support_${name} REUSE_FROM test_pch)
    target_link_libraries(test_support_${name} PUBLIC unitsim_all ${ARG_LIBS} test_flags)
  endif()
  add_executable(${target} ${sources})
  # Unity builds as for the firmware: the test files of a program are
  # compiled in batches of UNITSIM_TEST_UNITY_BATCH, which parses the headers
  # they share once per batch. A file whose file-local names clash with
  # another's of its folder is named in cmake/unity_separate_tests.txt.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${UNITSIM_UNITY}
    UNITY_BUILD_BATCH_SIZE ${UNITSIM_TEST_UNITY_BATCH})
  # A fixture of one file's anonymous namespace seen from another file of the
  # batch looks like a header's class to g++; in a unity batch that is no
  # fault.
  if(UNITSIM_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
    if(rel IN_LIST UNITSIM_TEST_UNITY_SEPARATE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM test_pch)
  # The firmware libraries refer to each other in cycles, so every test
  # program links the whole set as one rescanned group (unitsim_all), which
  # holds the folder's own library too.
  # A library outside that set (app) is linked in front of it.
  if(NOT name IN_LIST UNITSIM_ALL_LIBS)
    target_link_libraries(${target} PRIVATE ${name})
  endif()
  target_link_libraries(${target} PRIVATE unitsim_all ${ARG_LIBS} test_flags GTest::gtest_main)
  if(support)
    target_link_libraries(${target} PRIVATE test_support_${name})
  endif()
  foreach(stem IN LISTS ARG_SUPPORT)
    target_link_libraries(${target} PRIVATE test_shared_${stem})
  endforeach()
  if(UNITSIM_TEST_EACH_PROCESS)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
    return()
  endif()
  set(shards ${UNITSIM_TEST_SHARDS})
  set(labelled)
  if(ARG_WAITING)
    set(shards ${ARG_WAITING})
    set(labelled LABELS waits)
  endif()
  list(JOIN ARG_OWN_PROCESS ":" own)
  set(filter)
  if(own)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${own}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300 ${labelled})
    set(filter "--gtest_filter=-${own}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}:${index} COMMAND ${target} ${filter}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}:${index} PROPERTIES TIMEOUT 900 ${labelled}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# The flags every test object is built with, one precompiled header
# (GoogleTest and the standard library) made with them for every test program
# (a header is only used by objects built with the same flags), and the
# helpers of tests/support, each built once as test_shared_<stem>.
function(unitsim_test_flags)
  if(TARGET test_flags)
    return()
  endif()
  add_library(test_flags INTERFACE)
  target_include_directories(test_flags INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  # clang leaves atomics of larger objects to libatomic, which g++ calls inline.
  target_link_libraries(test_flags INTERFACE GTest::gmock GTest::gtest
    $<$<CXX_COMPILER_ID:Clang>:atomic>)
  target_compile_definitions(test_flags INTERFACE
    UNITSIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" UNITSIM_BINARY_DIR="${CMAKE_BINARY_DIR}" _REENTRANT)
  target_compile_options(test_flags INTERFACE -fPIE $<$<NOT:$<CONFIG:Debug>>:-O1 -g0>
    # clang stamps its precompiled headers with the time, which ccache cannot cache.
    "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/stubs/test_pch.cpp CONTENT "// precompiled header holder\n")
  add_library(test_pch OBJECT ${CMAKE_BINARY_DIR}/stubs/test_pch.cpp)
  target_link_libraries(test_pch PUBLIC test_flags)
  target_precompile_headers(test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <cstdint> <cstring>
    <functional> <map> <memory> <string> <vector>)
  # The firmware libraries come from the programs that use a helper.
  set(png_io_deps PkgConfig::PNG)
  file(GLOB shared CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  foreach(src IN LISTS shared)
    get_filename_component(stem ${src} NAME_WE)
    add_library(test_shared_${stem} OBJECT ${src})
    target_precompile_headers(test_shared_${stem} REUSE_FROM test_pch)
    target_link_libraries(test_shared_${stem} PUBLIC ${${stem}_deps} test_flags)
  endforeach()
endfunction()
