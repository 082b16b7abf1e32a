# Runs a program (cmake -P) and checks that it exits with 0 and prints to
# standard output exactly what a file holds.
#
#   cmake -DPROGRAM=<path> -DEXPECTED=<file> [-DARGS=<a;b>] -P RunAndCompare.cmake

cmake_minimum_required(VERSION 3.16)

foreach(var PROGRAM EXPECTED)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "RunAndCompare.cmake: ${var} is not set")
    endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" ${ARGS}
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
file(READ "${EXPECTED}" expected)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed (${result}); it printed:\n${output}")
endif()
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} printed:\n${output}\nexpected (${EXPECTED}):\n${expected}")
endif()
message(STATUS "${PROGRAM} printed what ${EXPECTED} holds")
