# Runs depgraph-dot once (cmake -P) and checks what it did:
#
#   -DTOOL=<path>             the depgraph-dot executable
#   -DARG_COUNT=<n>           its arguments, given as -DARG0=... -DARG1=...
#   -DSTDIN=<file>            standard input (optional)
#   -DOUTPUT=<file>           where its standard output is kept
#   -DEXPECT_EXIT=<status>    the exit status it must have
#   -DEXPECT_OUTPUT=<file>    the exact bytes of its standard output (optional;
#                             without it and without EXPECT_OUTPUT_REGEX the
#                             output must be empty)
#   -DEXPECT_OUTPUT_REGEX=<r> a pattern its standard output must match
#   -DEXPECT_ERROR_REGEX=<r>  a pattern its standard error must match (without
#                             it, standard error must be empty)
#   -DWRITE_TO=<file>         send standard output there instead of OUTPUT and
#                             leave it unchecked (a full device, for instance)

cmake_minimum_required(VERSION 3.25)

set(arguments "")
if(ARG_COUNT GREATER 0)
    math(EXPR last "${ARG_COUNT} - 1")
    foreach(index RANGE ${last})
        list(APPEND arguments "${ARG${index}}")
    endforeach()
endif()

set(input_option "")
if(DEFINED STDIN)
    set(input_option INPUT_FILE "${STDIN}")
endif()

set(output_file "${OUTPUT}")
if(DEFINED WRITE_TO)
    set(output_file "${WRITE_TO}")
endif()

execute_process(COMMAND "${TOOL}" ${arguments}
    ${input_option}
    OUTPUT_FILE "${output_file}"
    ERROR_VARIABLE error_text
    RESULT_VARIABLE status)

set(failures "")
if(NOT "${status}" STREQUAL "${EXPECT_EXIT}")
    string(APPEND failures "exit status ${status}, expected ${EXPECT_EXIT}\n")
endif()

set(output_text "")
if(NOT DEFINED WRITE_TO AND EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" output_text)
endif()
if(DEFINED WRITE_TO)
    # Not read back.
elseif(DEFINED EXPECT_OUTPUT)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECT_OUTPUT}"
        RESULT_VARIABLE differs)
    if(differs)
        file(READ "${EXPECT_OUTPUT}" expected_text)
        string(APPEND failures "standard output differs from ${EXPECT_OUTPUT}\n"
               "--- expected:\n${expected_text}--- got:\n${output_text}---\n")
    endif()
elseif(DEFINED EXPECT_OUTPUT_REGEX)
    if(NOT output_text MATCHES "${EXPECT_OUTPUT_REGEX}")
        string(APPEND failures "standard output does not match '${EXPECT_OUTPUT_REGEX}':\n"
               "${output_text}\n")
    endif()
elseif(NOT output_text STREQUAL "")
    string(APPEND failures "expected no standard output, got:\n${output_text}\n")
endif()

if(DEFINED EXPECT_ERROR_REGEX)
    if(NOT error_text MATCHES "${EXPECT_ERROR_REGEX}")
        string(APPEND failures "standard error does not match '${EXPECT_ERROR_REGEX}':\n"
               "${error_text}\n")
    endif()
elseif(NOT error_text STREQUAL "")
    string(APPEND failures "expected no standard error, got:\n${error_text}\n")
endif()

if(failures)
    list(JOIN arguments " " shown)
    message(FATAL_ERROR "depgraph-dot ${shown}\n${failures}")
endif()
