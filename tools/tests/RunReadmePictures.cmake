# The README's picture commands, run as a user runs them after the demo:
# the example host with the dump variable set and a path for its state
# picture, depgraph-dot over the dump, and Graphviz's dot over both DOT texts
# (cmake -P).
#
#   -DHOST=<path>      the basic_host example
#   -DTOOL=<path>      depgraph-dot
#   -DDOT=<path>       Graphviz dot
#   -DWORK_DIR=<dir>   where the files are written (emptied first)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
    endif()
endfunction()

run("the example host"
    "${CMAKE_COMMAND}" -E env "ZEB_DEPMGR_DAG_DUMPFILE=${WORK_DIR}/graph.txt"
    "${HOST}" "${WORK_DIR}/state.dot")
foreach(file graph.txt state.dot)
    if(NOT EXISTS "${WORK_DIR}/${file}")
        message(FATAL_ERROR "the example host wrote no ${file}")
    endif()
endforeach()

execute_process(COMMAND "${TOOL}" "${WORK_DIR}/graph.txt"
                OUTPUT_FILE "${WORK_DIR}/graph.dot" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "depgraph-dot failed (${status})")
endif()

foreach(name graph state)
    execute_process(COMMAND "${DOT}" -Tsvg "${WORK_DIR}/${name}.dot" -o "${WORK_DIR}/${name}.svg"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "dot could not draw ${name}.dot (${status}): ${err}")
    endif()
    file(READ "${WORK_DIR}/${name}.svg" svg)
    if(NOT svg MATCHES "<svg")
        message(FATAL_ERROR "${name}.svg is not a picture")
    endif()
endforeach()
