# Installs the build tree into a temporary prefix and fails when the installed program's
# symbols name a test double. Arguments: BUILD_DIR, WORK_DIR, NM, CONTROL_LIBRARY.

# A demangled name of ours with a part that names a double (FakeSpooler, ScriptedAnswer,
# RecordingConsole, ...) or lies in a namespace of test helpers, or anything of GoogleTest's.
set(DOUBLE_PATTERN
    "vornel::([A-Za-z_0-9]+::)*((Fake|Scripted|Recording|Stub|Mock)[A-Za-z_0-9]*|testing::)|[^A-Za-z_0-9:]testing::")

# The program's doubles found by nm in file, one line each; fails when nm fails.
function(doubles_in file out_var)
  execute_process(COMMAND ${NM} -C ${file}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm -C ${file} failed (${rc}): ${errors}")
  endif()
  string(REPLACE ";" "," symbols "${symbols}")
  string(REPLACE "\n" ";" lines "${symbols}")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${DOUBLE_PATTERN}")
      list(APPEND found "${line}")
    endif()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
  set(${out_var}_ALL "${symbols}" PARENT_SCOPE)
endfunction()

# The scan must see the doubles where they are.
doubles_in(${CONTROL_LIBRARY} control)
if(NOT control)
  message(FATAL_ERROR "the scan finds no test double in ${CONTROL_LIBRARY}: it cannot be trusted")
endif()

string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 tag)
set(prefix ${WORK_DIR}/installed-${tag})
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${prefix})
  message(FATAL_ERROR "cmake --install failed (build every target first):\n${output}")
endif()

set(program ${prefix}/app/VornelPrinter)
if(NOT EXISTS ${program})
  file(REMOVE_RECURSE ${prefix})
  message(FATAL_ERROR "the install made no ${program}")
endif()
doubles_in(${program} found)
file(REMOVE_RECURSE ${prefix})

# A stripped program would pass any scan: its own start-up must be among the symbols.
if(NOT found_ALL MATCHES "vornel::shell::run_startup")
  message(FATAL_ERROR "the installed program shows none of its own symbols; the scan cannot look into it")
endif()
if(found)
  list(LENGTH found count)
  list(JOIN found "\n" listing)
  message(FATAL_ERROR "the installed program holds ${count} symbols of test doubles:\n${listing}")
endif()
message(STATUS "the installed program holds no test double")
