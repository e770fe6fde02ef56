# Runs a program and compares its standard output with a file:
#   cmake -DCOMMAND=a;b;c -DEXPECTED=file -DACTUAL=file -P compare_output.cmake
# The output is kept in ACTUAL, and a difference is shown line by line, so
# that a changed finding is named rather than lost in a fail of the whole.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${COMMAND} OUTPUT_FILE "${ACTUAL}" RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXPECTED}" "${ACTUAL}" RESULT_VARIABLE differs)
if(differs)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND ${DIFF} -u "${EXPECTED}" "${ACTUAL}")
  endif()
  message(FATAL_ERROR "${ACTUAL} differs from ${EXPECTED}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit status ${rc}")
endif()
