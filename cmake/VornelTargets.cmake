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
