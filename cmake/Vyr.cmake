# Helpers shared by the layers' CMakeLists.

# vyr_library(<name> SOURCES ... [LIBS ...] [PUBLIC_LIBS ...])
# A static library of one layer. The project root is the include root, so
# headers are included as "core/DataChunk.h", "mxf/objects/MDObject.h", ...
function(vyr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_PUBLIC_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# vyr_test(<name> SOURCES ... LIBS ... [ENV ...] [TIMEOUT <seconds>])
# One GoogleTest executable, run by ctest as one test. The MXF dictionary
# registries are process-wide and never emptied, so each layer (or each
# fixture dictionary) gets an executable of its own. It links the shared
# test support and main (tests/support): what the message sinks write
# during a test is printed only when that test fails, and a test that runs
# past its own time limit (tests/support/TimeLimit.h) fails the program.
# TIMEOUT is ctest's limit for the whole program, which catches a hang
# only: 1200 s by default, room for a small program on a machine many
# times slower than a quiet one and one test at its limit (600 s,
# tests/support/TimeLimit.h); a large program names its own.
function(vyr_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(TARGET vyr_test_main)
    set(support vyr_test_support vyr_test_main)
  else()
    set(support GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${support} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VYR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    VYR_TEST_TMP_DIR="${CMAKE_CURRENT_BINARY_DIR}/tmp")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tmp)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(timeout 1200)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  if(VYR_TSAN)
    # The race checker runs the tests several times slower than the
    # sanitizers of the limits above.
    math(EXPR timeout "${timeout} * 4")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()

# vyr_bench(<name> SOURCES ... LIBS ...)
# One Google Benchmark executable; it may use the shared test support.
function(vyr_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vyr_test_support benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vyr_fuzz(<name> SOURCES ... LIBS ... [SEEDS <dir> ...] [SECONDS <n>] [OPTIONS <libFuzzer flag> ...]
#          [RUN_OPTIONS <libFuzzer flag> ...])
# One libFuzzer target, fuzz_<name> (built with VYR_FUZZ), linked with the
# shared test support (tests/support: the in-memory streams). Its corpus is the
# folder tests/fuzz/corpus/<name>/ (small seeds, and one file per fault
# mended in what it reads); SEEDS adds read-only folders of test files.
# ctest runs it over all of them (fuzz_<name>_corpus), then fuzzes for
# SECONDS (30 by default; VYR_FUZZ_SECONDS, when set, for every target) with
# the OPTIONS (fuzz_<name>), keeping what it finds in the build tree:
# work/<name>/ for new inputs, artifacts/<name>-* for findings. RUN_OPTIONS
# go to both runs (-close_fd_mask for a reader that prints).
function(vyr_fuzz name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;SEEDS;OPTIONS;RUN_OPTIONS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vyr_test_support)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz ${target})

  set(seconds 30)
  if(ARG_SECONDS)
    set(seconds ${ARG_SECONDS})
  endif()
  if(NOT VYR_FUZZ_SECONDS STREQUAL "")
    set(seconds ${VYR_FUZZ_SECONDS})
  endif()
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name} ${ARG_SEEDS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/work/${name})
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
  file(MAKE_DIRECTORY ${work} ${artifacts})
  set(options -malloc_limit_mb=1024 -rss_limit_mb=2048 -timeout=25 -artifact_prefix=${artifacts}/${name}-
              ${ARG_RUN_OPTIONS})
  add_test(NAME ${target}_corpus COMMAND ${target} -runs=0 ${options} ${corpus})
  add_test(NAME ${target} COMMAND ${target} -max_total_time=${seconds} -print_final_stats=1 ${options}
           ${ARG_OPTIONS} ${work} ${corpus})
  math(EXPR limit "${seconds} + 300")
  set_tests_properties(${target}_corpus ${target} PROPERTIES TIMEOUT ${limit})
endfunction()
