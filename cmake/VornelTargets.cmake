# Helpers shared by every subsystem's CMakeLists.

set(VORNEL_WARNINGS -Wall -Wextra)
# GCC 12 at -O2/-O3 reports -Wrestrict, -Warray-bounds and -Wstringop-overflow/-overread inside
# libstdc++'s own string code for ordinary concatenations (GCC bugs 105329, 105651,
# 106199); they point at the standard headers, not at our code, so they are switched off.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VORNEL_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# vornel_library(<name> SOURCES ... [DEPS ...]) makes the static library vornel_<name>,
# with the repository's app/ folder as its include root ("core/json.h", "store/database.h").
function(vornel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vornel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vornel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_compile_options(vornel_${name} PRIVATE ${VORNEL_WARNINGS})
  target_link_libraries(vornel_${name} PUBLIC ${ARG_DEPS})
  set_target_properties(vornel_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# vornel_test(<name> SOURCES ... DEPS ... [LABELS ...]) makes one GoogleTest program and
# registers its cases with CTest.
function(vornel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VORNEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# Fuzz targets need libFuzzer, which only clang has: the fuzz/ folder beside the calling
# CMakeLists.txt is a separate build configured with a clang++ that links -fsanitize=fuzzer
# (probed once per build tree), and the main build's compiler is not touched. Sets
# <found_var> in the caller to whether that build was added.
function(vornel_fuzz_build name found_var)
  set(${found_var} FALSE PARENT_SCOPE)
  if(NOT VORNEL_BUILD_FUZZ)
    return()
  endif()
  find_program(VORNEL_FUZZ_CXX NAMES clang++ clang++-14)
  if(VORNEL_FUZZ_CXX AND NOT DEFINED VORNEL_FUZZ_WORKS)
    set(probe_dir ${CMAKE_BINARY_DIR}/fuzz_probe)
    file(WRITE ${probe_dir}/probe.cpp
      "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${VORNEL_FUZZ_CXX} -fsanitize=fuzzer,address ${probe_dir}/probe.cpp -o ${probe_dir}/probe
      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
      set(VORNEL_FUZZ_WORKS TRUE CACHE INTERNAL "clang++ links -fsanitize=fuzzer")
    else()
      set(VORNEL_FUZZ_WORKS FALSE CACHE INTERNAL "clang++ links -fsanitize=fuzzer")
    endif()
  endif()
  if(NOT (VORNEL_FUZZ_CXX AND VORNEL_FUZZ_WORKS))
    message(STATUS "No clang++ with libFuzzer: the fuzz targets of ${CMAKE_CURRENT_SOURCE_DIR} are not built")
    return()
  endif()
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
    BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/fuzz
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VORNEL_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DVORNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz/artifacts)
  set(${found_var} TRUE PARENT_SCOPE)
endfunction()

# A bounded libFuzzer run of one fuzzer of that build: what it finds goes to a corpus folder
# in the build tree (libFuzzer adds to the first one); the seeds in the source tree are only
# read.
#   vornel_fuzz_test(<test name> FUZZER <program> CORPUS <folder name> SEEDS <source folder>
#                    MAX_LEN <bytes> [INPUT_TIMEOUT <s>])
function(vornel_fuzz_test name)
  cmake_parse_arguments(ARG "" "FUZZER;CORPUS;SEEDS;MAX_LEN;INPUT_TIMEOUT" "" ${ARGN})
  if(NOT ARG_INPUT_TIMEOUT)
    set(ARG_INPUT_TIMEOUT 5)
  endif()
  set(fuzz_build ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  file(MAKE_DIRECTORY ${fuzz_build}/${ARG_CORPUS})
  add_test(NAME ${name}
    COMMAND ${fuzz_build}/${ARG_FUZZER} -max_total_time=20 -timeout=${ARG_INPUT_TIMEOUT}
            -rss_limit_mb=2048 -max_len=${ARG_MAX_LEN} -print_final_stats=1
            -artifact_prefix=${fuzz_build}/artifacts/
            ${fuzz_build}/${ARG_CORPUS} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()
