# Renders depgraph-dot's output with Graphviz (cmake -P), to show that it is
# DOT that Graphviz accepts and that names come out as written in the dump.
# The test is only registered where dot is installed; run by hand without
# it, the script fails saying so.
#
#   -DTOOL=<path>      the depgraph-dot executable
#   -DDATA=<dir>       the test data folder
#   -DWORK_DIR=<dir>   where the rendered pictures are kept

cmake_minimum_required(VERSION 3.25)

find_program(GRAPHVIZ_DOT dot)
if(NOT GRAPHVIZ_DOT)
    message(FATAL_ERROR "Graphviz dot not found: nothing rendered")
endif()

# Each dump, and the texts its picture must show: names with quotes and
# backslashes appear exactly as in the dump.
set(cases
    "two-records|>job/A<|>job/T<"
    "empty-graph|>In DependencyValidater::unreferencedNodes<"
    "quoting|>ns::Type/say \"hi\"<|>dir/C:\\tmp\\<|>dir/a\\b<|>label with \"quotes\" and \\n<")

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(POP_FRONT parts name)
    set(picture "${WORK_DIR}/${name}.svg")
    execute_process(
        COMMAND "${TOOL}" --all "${DATA}/${name}.dump"
        COMMAND "${GRAPHVIZ_DOT}" -Tsvg
        OUTPUT_FILE "${picture}"
        ERROR_VARIABLE error_text
        RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL "0;0" OR NOT error_text STREQUAL "")
        string(APPEND failures "${name}: exit statuses ${statuses}\n${error_text}\n")
        continue()
    endif()
    file(READ "${picture}" svg)
    string(REPLACE "&quot;" "\"" svg "${svg}")
    foreach(wanted IN LISTS parts)
        string(FIND "${svg}" "${wanted}" at)
        if(at EQUAL -1)
            string(APPEND failures "${name}: ${picture} does not show '${wanted}'\n")
        endif()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
