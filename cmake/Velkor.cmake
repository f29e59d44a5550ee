# Library sources are compiled a few at a time in one unit (UNITY in the
# call): each source on its own parsed and instantiated the same standard
# library and record templates again, which cost more than most sources'
# own code. Sources of one library therefore share one namespace per unit:
# file-local helpers need names of their own, and a macro is #undef'd at the
# end of the source that defines it. A source that is slow to compile on its
# own stays alone (SKIP_UNITY_BUILD_INCLUSION), so that no unit holds up the
# end of a build.
set(VELKOR_LIBRARY_UNITY_BATCH "16" CACHE STRING "Library sources per compiled unit (0 or 1: one per source)")

# velkor_library(<target> [UNITY] [STAGES <folders...>] [DEPS <targets...>])
# One static library per subsystem folder: every .cpp directly in the folder
# and in the stage folders named under STAGES; with UNITY, compiled in
# batches of VELKOR_LIBRARY_UNITY_BATCH sources.
function(velkor_library target)
  cmake_parse_arguments(ARG "UNITY" "" "DEPS;STAGES" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(stage IN LISTS ARG_STAGES)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${stage}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    # A folder whose code has not arrived yet still gives a linkable target.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(ARG_UNITY AND VELKOR_LIBRARY_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELKOR_LIBRARY_UNITY_BATCH})
  endif()
endfunction()

# Test code is compiled for a fast build rather than fast code: the work a
# test does happens in the libraries, which keep the build type's
# optimisation, while the assertion-heavy test sources cost most of a clean
# build's CPU time at -O2.
set(VELKOR_TEST_CODE_FLAGS "-O0" CACHE STRING "Extra compiler flags for test sources")
#
# Test sources are compiled a few at a time in one unit: each source on its
# own instantiated and emitted the same GoogleTest, GoogleMock and JSON
# templates again, which cost more than the tests themselves.
set(VELKOR_TEST_UNITY_BATCH "6" CACHE STRING "Test sources per compiled unit (0 or 1: one per source)")
function(velkor_test_code target)
  separate_arguments(flags UNIX_COMMAND "${VELKOR_TEST_CODE_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
  if(VELKOR_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELKOR_TEST_UNITY_BATCH})
  endif()
  if(VELKOR_SANITIZE)
    # The sanitizers watch the libraries and programs the tests drive;
    # instrumenting the test code itself nearly doubled its compile time.
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_compile_definitions(${target} PRIVATE VELKOR_SANITIZED_BUILD)
  endif()
endfunction()

# velkor_register_tests(<target> <shards>)
# Each test case is its own CTest test. A sanitized program takes a good part
# of a second just to start, so there the executable runs in a few shards
# (GoogleTest's own sharding) instead of once per test case.
function(velkor_register_tests target shards)
  if(NOT VELKOR_SANITIZE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.shard${index} COMMAND ${target})
    set_tests_properties(${target}.shard${index} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# velkor_tests(<target> [DEPS <targets...>])
# One GoogleTest executable per folder from tests/*.cpp, registered with CTest.
function(velkor_tests target)
  if(NOT VELKOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  velkor_test_code(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} velkor_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  velkor_register_tests(${target} 4)
endfunction()
