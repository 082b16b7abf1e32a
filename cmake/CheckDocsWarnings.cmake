# Builds the API reference as the docs target does and fails on any Doxygen
# warning (a broken link or anchor, an unknown command, a bad table). The
# reference is written to a folder of this check's own, so that it runs
# beside a build of the docs target and beside other tests. Class and
# include graphs are left out: they take most of the time and draw what the
# headers already say.
#
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<Doxyfile.docs> -DSOURCE_DIR=<docs/>
#         -DWORK_DIR=<folder> -P CheckDocsWarnings.cmake

cmake_minimum_required(VERSION 3.16)

foreach(var DOXYGEN DOXYFILE SOURCE_DIR WORK_DIR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckDocsWarnings.cmake: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(log "${WORK_DIR}/warnings.log")
file(WRITE "${WORK_DIR}/Doxyfile"
    "@INCLUDE = \"${DOXYFILE}\"\n"
    "OUTPUT_DIRECTORY = \"${WORK_DIR}/api\"\n"
    "WARN_LOGFILE = \"${log}\"\n"
    "WARN_AS_ERROR = NO\n"
    "QUIET = YES\n"
    "HAVE_DOT = NO\n"
    "CLASS_GRAPH = NO\n")

# The filters of the Doxyfile name their scripts relative to docs/.
execute_process(COMMAND "${DOXYGEN}" "${WORK_DIR}/Doxyfile"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "doxygen failed (${result})")
endif()
if(NOT EXISTS "${log}")
    message(FATAL_ERROR "doxygen wrote no warning log to ${log}")
endif()
file(READ "${log}" warnings)
if(NOT warnings STREQUAL "")
    message(FATAL_ERROR "Doxygen warnings:\n${warnings}")
endif()
if(NOT EXISTS "${WORK_DIR}/api/html/index.html")
    message(FATAL_ERROR "doxygen wrote no ${WORK_DIR}/api/html/index.html")
endif()
message(STATUS "API reference built with no warning: ${WORK_DIR}/api/html/index.html")
