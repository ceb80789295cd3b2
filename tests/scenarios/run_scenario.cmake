# Runs levrix-replay on one scenario and compares its trace (and, when the
# scenario has them, its standard error and exit status) with the files
# beside it. Lines at the top of the scenario:
#   # options: --control-only --events     command-line options
#   # exit: 2                              expected exit status (default 0)
#   # workdir: scratch                     run in a fresh folder of the build
#                                          tree, so files the scenario writes
#                                          (relative paths) stay out of the
#                                          source tree
# NAME.trace holds the expected standard output, NAME.stderr (optional) the
# expected standard error with the scenario path written as SCENARIO.

file(STRINGS "${SCENARIO}" header LIMIT_COUNT 5)
set(options "")
set(expected_exit 0)
foreach(line IN LISTS header)
  if(line MATCHES "^# options: (.*)$")
    separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# exit: ([0-9]+)$")
    set(expected_exit "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# workdir: scratch$")
    set(scratch TRUE)
  endif()
endforeach()

get_filename_component(dir "${SCENARIO}" DIRECTORY)
get_filename_component(name "${SCENARIO}" NAME_WE)
get_filename_component(scenario_file "${SCENARIO}" NAME)
set(workdir "${dir}")
if(scratch)
  set(workdir "${OUT_DIR}/${name}.work")
  file(REMOVE_RECURSE "${workdir}")
  file(MAKE_DIRECTORY "${workdir}")
  set(scenario_file "${SCENARIO}")
endif()
execute_process(
  COMMAND "${REPLAY}" ${options} "${scenario_file}"
  WORKING_DIRECTORY "${workdir}"
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE actual_err
  RESULT_VARIABLE rc)

file(READ "${dir}/${name}.trace" expected)
set(failed FALSE)
if(NOT rc STREQUAL expected_exit)
  message(SEND_ERROR "exit status ${rc}, expected ${expected_exit}\nstderr:\n${actual_err}")
  set(failed TRUE)
endif()
if(NOT actual STREQUAL expected)
  file(WRITE "${OUT_DIR}/${name}.actual" "${actual}")
  execute_process(COMMAND diff -u "${dir}/${name}.trace" "${OUT_DIR}/${name}.actual"
                  OUTPUT_VARIABLE diff)
  message(SEND_ERROR "trace differs from ${name}.trace:\n${diff}")
  set(failed TRUE)
endif()
if(EXISTS "${dir}/${name}.stderr")
  file(READ "${dir}/${name}.stderr" expected_err)
  string(REPLACE "SCENARIO" "${scenario_file}" expected_err "${expected_err}")
  if(NOT actual_err STREQUAL expected_err)
    message(SEND_ERROR "stderr differs:\nexpected: ${expected_err}\nactual:   ${actual_err}")
    set(failed TRUE)
  endif()
endif()
if(failed)
  message(FATAL_ERROR "scenario ${name} failed")
endif()
