# Helpers shared by every folder's CMakeLists.txt.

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
    file(WRITE ${stub} "// ${folder} has no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
endfunction()

# unitsim_tests(<folder> [LIBS <imported>...] [SUPPORT <stem>...])
# Links every tests/<folder>/*.cpp into one GoogleTest program test_<name>
# (ui/framework -> test_ui_framework), built in the folder's binary directory
# and linked against the firmware libraries. CTest still runs each
# TEST as a process of its own, so every test starts from fresh process state.
# Test names and non-static symbols must therefore be unique within a folder:
# file-local helpers go in an anonymous namespace.
# Shared test helpers of the folder go in tests/<folder>/support/*.cpp and are
# built as the object library test_support_<name>; helpers several folders use
# live in tests/support/<stem>.cpp, named by SUPPORT, and are built once for
# all folders. Optimised builds compile the test code at -O1 without debug
# information: the code under test keeps the build's own flags, and the test
# code builds in half the time.
function(unitsim_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SUPPORT" ${ARGN})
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
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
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
  target_link_libraries(test_flags INTERFACE GTest::gmock GTest::gtest)
  target_compile_definitions(test_flags INTERFACE
    UNITSIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" UNITSIM_BINARY_DIR="${CMAKE_BINARY_DIR}" _REENTRANT)
  target_compile_options(test_flags INTERFACE -fPIE $<$<NOT:$<CONFIG:Debug>>:-O1 -g0>)
  file(WRITE ${CMAKE_BINARY_DIR}/stubs/test_pch.cpp "// precompiled header holder\n")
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
