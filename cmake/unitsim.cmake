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
function(unitsim_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;SUPPORT" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/support/*.cpp)
  foreach(stem IN LISTS ARG_SUPPORT)
    list(APPEND support ${CMAKE_SOURCE_DIR}/tests/support/${stem}.cpp)
  endforeach()
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    set(target test_${name}_${stem})
    add_executable(${target} ${src} ${support})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${name} ${ARG_DEPS} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      UNITSIM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" UNITSIM_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
