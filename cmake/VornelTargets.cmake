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
  # The toolkit's precompiled header (app/core/CMakeLists.txt), built once, for the libraries
  # that stand on the toolkit (a library without DEPS, such as the image layer, does not).
  if(ARG_DEPS AND NOT name STREQUAL "core")
    target_precompile_headers(vornel_${name} REUSE_FROM vornel_core)
  endif()
endfunction()

# vornel_test(<name> SOURCES ... DEPS ... [LABELS ...]) makes one GoogleTest program and
# registers its cases with CTest.
function(vornel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VORNEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A test program's sources are compiled in batches of eight, one unit per batch (the test
  # framework, JSON and toolkit headers are read and instantiated once per batch instead of
  # once per file), and at -O1: the code under test is the libraries', built as the program
  # uses them; the test bodies themselves need no more than that. Names private to a test
  # file must therefore differ from those of the other files of its program.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# Fuzz targets need libFuzzer, which only clang has: every fuzz/ folder beside a calling
# CMakeLists.txt is built in one separate build (cmake/fuzz), configured with a clang++ that
# links -fsanitize=fuzzer (probed once per build tree), so that the instrumented toolkit is
# compiled once for all of them; the main build's compiler is not touched. Sets <found_var>
# in the caller to whether the fuzz/ folder was added to that build. <name> is kept as the
# name of a target that stands for it.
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
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  get_property(folders GLOBAL PROPERTY VORNEL_FUZZ_FOLDERS)
  if(NOT folders)
    # The one fuzz build is added once every folder has been seen: at the end of the
    # top-level CMakeLists.txt.
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vornel_add_fuzz_build)
  endif()
  set_property(GLOBAL APPEND PROPERTY VORNEL_FUZZ_FOLDERS ${folder})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz/${folder}/artifacts)
  if(NOT TARGET ${name})
    add_custom_target(${name})
    set_property(GLOBAL APPEND PROPERTY VORNEL_FUZZ_STAND_INS ${name})
  endif()
  set(${found_var} TRUE PARENT_SCOPE)
endfunction()

# The fuzz build of every folder registered by vornel_fuzz_build. Under Ninja it runs as one
# step of the main build; `cmake --build` there takes its parallelism from
# CMAKE_BUILD_PARALLEL_LEVEL (scripts/test.sh sets it to the job count).
function(_vornel_add_fuzz_build)
  get_property(folders GLOBAL PROPERTY VORNEL_FUZZ_FOLDERS)
  get_property(stand_ins GLOBAL PROPERTY VORNEL_FUZZ_STAND_INS)
  list(JOIN folders "|" folder_list)
  include(ExternalProject)
  ExternalProject_Add(vornel_fuzz_targets
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/fuzz
    BINARY_DIR ${PROJECT_BINARY_DIR}/fuzz
    LIST_SEPARATOR |
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VORNEL_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DVORNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DVORNEL_FUZZ_FOLDERS=${folder_list}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  foreach(stand_in ${stand_ins})
    add_dependencies(${stand_in} vornel_fuzz_targets)
  endforeach()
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
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  set(fuzz_build ${PROJECT_BINARY_DIR}/fuzz/${folder})
  file(MAKE_DIRECTORY ${fuzz_build}/${ARG_CORPUS})
  add_test(NAME ${name}
    COMMAND ${fuzz_build}/${ARG_FUZZER} -max_total_time=20 -timeout=${ARG_INPUT_TIMEOUT}
            -rss_limit_mb=2048 -max_len=${ARG_MAX_LEN} -print_final_stats=1
            -artifact_prefix=${fuzz_build}/artifacts/
            ${fuzz_build}/${ARG_CORPUS} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()
