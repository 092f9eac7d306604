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

# unitsim_tests(<folder> [DEPS <lib>...] [LIBS <imported>...] [SUPPORT <stem>...])
# Builds each tests/<folder>/<stem>.cpp into its own GoogleTest program
# test_<name>_<stem>, linked against the folder's library (and DEPS), and
# registers its tests with CTest. Shared test helpers go in
# tests/<folder>/support/*.cpp and are linked into every program of the folder;
# helpers several folders use live in tests/support/<stem>.cpp, named by SUPPORT.
# The helpers are compiled once per folder. Optimised builds compile the test
# programs themselves at -O1 without debug information: the code under test
# keeps the build's own flags, and the test code builds in half the time.
function(unitsim_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;SUPPORT" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/support/*.cpp)
  foreach(stem IN LISTS ARG_SUPPORT)
    list(APPEND support ${CMAKE_SOURCE_DIR}/tests/support/${stem}.cpp)
  endforeach()
  # The flags every test object is built with, and one precompiled header
  # (GoogleTest and the standard library) made with them for every test
  # program; a header is only used by objects built with the same flags.
  if(NOT TARGET test_flags)
    add_library(test_flags INTERFACE)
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
  endif()
  set(common test_common_${name})
  add_library(${common} INTERFACE)
  target_include_directories(${common} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${common} INTERFACE ${name} ${ARG_DEPS} ${ARG_LIBS} test_flags)
  if(support)
    add_library(test_support_${name} OBJECT ${support})
    target_precompile_headers(test_support_${name} REUSE_FROM test_pch)
    target_link_libraries(test_support_${name} PUBLIC ${common})
  endif()
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    set(target test_${name}_${stem})
    add_executable(${target} ${src})
    target_precompile_headers(${target} REUSE_FROM test_pch)
    target_link_libraries(${target} PRIVATE ${common} GTest::gtest_main)
    if(support)
      target_link_libraries(${target} PRIVATE test_support_${name})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
