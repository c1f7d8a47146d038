# Installs the build tree into a temporary prefix and runs the local intent classifier's
# developer commands from the installed program folder, on the files the installed program
# uses: the model and the case files in app/assistant, the miss log the program writes.
# Arguments: BUILD_DIR, WORK_DIR.

string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 tag)
set(prefix ${WORK_DIR}/intent-commands-${tag})
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${prefix})
  message(FATAL_ERROR "cmake --install failed (build every target first):\n${output}")
endif()
set(app ${prefix}/app)

# Fails the test with the command's output unless it ends with status 0 and its output
# matches the pattern.
function(run_installed pattern)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${prefix}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${pattern}")
    file(REMOVE_RECURSE ${prefix})
    message(FATAL_ERROR "${ARGN} ended with ${rc}; expected output matching '${pattern}':\n${out}\n${err}")
  endif()
  message(STATUS "${ARGN}: ok")
endfunction()

foreach(tool VornelPrinter train_local_intent build_intent_regression test_intent_regression
             eval_intent_blind intent_miss_report)
  if(NOT EXISTS ${app}/${tool})
    file(REMOVE_RECURSE ${prefix})
    message(FATAL_ERROR "the install put no ${tool} beside VornelPrinter")
  endif()
endforeach()

# The miss report reads the program's miss log: none yet, then one line.
run_installed("暂无未命中记录" ${app}/intent_miss_report)
file(MAKE_DIRECTORY ${app}/logs)
file(WRITE ${app}/logs/intent_misses.jsonl
  "{\"time\": \"2026-01-01 00:00:00\", \"hash\": \"0123456789ab\", \"length\": 4, \"page\": \"批量\", \"surface\": \"\", \"top\": \"\", \"second\": \"\", \"score\": 0.0, \"ambiguous\": false, \"source\": \"local_intent\"}\n")
run_installed("总计： 1" ${app}/intent_miss_report)

# The trainer rewrites the installed model; the case builder the installed regression cases;
# the self-check and the blind evaluation read them.
file(REMOVE ${app}/assistant/local_intent_model.json)
run_installed("" ${app}/train_local_intent)
if(NOT EXISTS ${app}/assistant/local_intent_model.json)
  file(REMOVE_RECURSE ${prefix})
  message(FATAL_ERROR "train_local_intent wrote no model into ${app}/assistant")
endif()
run_installed("to ${app}/assistant/intent_regression_cases.json" ${app}/build_intent_regression)
run_installed("PASSED" ${app}/test_intent_regression --gtest_filter=*entity_extraction*)
run_installed("." ${app}/eval_intent_blind)
file(REMOVE_RECURSE ${prefix})
message(STATUS "the installed intent commands run on the installed program's files")
