# What every libFuzzer sub-project shares (each is a project of its own, built with clang by
# vornel_fuzz_build): the language level, the sanitizers and the instrumented toolkit.
# Included by a fuzz folder's CMakeLists.txt right after its project() line; in the one fuzz
# build of the tree (cmake/fuzz) it is read once, so the toolkit is compiled once.
include_guard(GLOBAL)
if(NOT VORNEL_SOURCE_DIR)
  message(FATAL_ERROR "VORNEL_SOURCE_DIR must name the main source tree")
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(ICU REQUIRED COMPONENTS uc i18n)

set(APP ${VORNEL_SOURCE_DIR}/app)
file(GLOB TOOLKIT_SOURCES CONFIGURE_DEPENDS ${APP}/core/*.cpp)
set(SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
# Line tables are all the sanitizers' and libFuzzer's reports need (function, file and line of
# every frame); full debug information would cost a good part of the compile time again. The
# build type's own flags (RelWithDebInfo: -O2 -g) are replaced, so -O1 and the line tables hold.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")

# The toolkit, instrumented, once per project (a static library: only what a fuzzer needs is
# linked from it).
add_library(toolkit_under_test STATIC ${TOOLKIT_SOURCES})
target_include_directories(toolkit_under_test PUBLIC ${APP})
target_compile_options(toolkit_under_test PUBLIC -gline-tables-only -O1 -fsanitize=fuzzer-no-link ${SANITIZERS})
target_link_libraries(toolkit_under_test PUBLIC nlohmann_json::nlohmann_json fmt::fmt
  PkgConfig::PCRE2 ICU::uc ICU::i18n OpenSSL::Crypto Threads::Threads)

# An instrumented static library of the given sources over the toolkit and the given
# libraries, which are not instrumented.
#   vornel_fuzz_library(<name> SOURCES <files...> [LIBRARIES <targets...>])
function(vornel_fuzz_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC toolkit_under_test ${ARG_LIBRARIES})
endfunction()

# A libFuzzer program from one source file over an instrumented library.
#   vornel_fuzzer(<program> <source> <library>)
function(vornel_fuzzer name source library)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${library})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${SANITIZERS})
endfunction()

# The platform layer's HTTP client (over the system's libcurl and GLib, not instrumented) and the small
# POSIX parts that the cloud callers stand on, instrumented, for fuzzers that drive a caller
# through a scripted client: the caller's objects refer to the real client's symbols.
# Several fuzz folders ask for it; in the tree's one fuzz build they share the first one made.
function(vornel_fuzz_http_platform name)
  if(TARGET ${name})
    return()
  endif()
  find_package(CURL REQUIRED)
  pkg_check_modules(FUZZ_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  file(GLOB HTTP_SOURCES CONFIGURE_DEPENDS ${APP}/platform/http/*.cpp)
  vornel_fuzz_library(${name}
    SOURCES ${HTTP_SOURCES} ${APP}/platform/process_env.cpp ${APP}/platform/private_files.cpp
            ${APP}/platform/kept_files.cpp
            ${APP}/platform/memory_pages.cpp
            ${APP}/platform/media_types.cpp
    LIBRARIES CURL::libcurl PkgConfig::FUZZ_GLIB)
endfunction()
