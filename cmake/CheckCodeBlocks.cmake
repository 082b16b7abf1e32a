# Checks that the code of the documentation is code the build compiles or
# runs (cmake -P). In each Markdown file, a fenced block right after a line
#
#   <!-- file: PATH -->   is the whole of the file PATH, byte for byte;
#   <!-- from: PATH -->   is a run of whole lines of the file PATH.
#
# PATH is relative to ROOT. A ```cpp or ```cmake block without either line
# fails the check; other blocks (shell commands, output) are left alone.
#
#   cmake -DROOT=<dir> -DFILES=<a.md;b.md> -P CheckCodeBlocks.cmake

cmake_minimum_required(VERSION 3.16)

foreach(var ROOT FILES)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckCodeBlocks.cmake: ${var} is not set")
    endif()
endforeach()

# Text made safe for CMake's string and list commands.
function(read_escaped path out_var)
    file(READ "${path}" text)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<lbracket>" text "${text}")
    string(REPLACE "]" "<rbracket>" text "${text}")
    string(REPLACE "\\" "<backslash>" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
foreach(markdown IN LISTS FILES)
    read_escaped("${markdown}" rest)
    string(REGEX MATCHALL "\n```(cpp|c\\+\\+|cmake)\n" typed "\n${rest}")
    list(LENGTH typed typed_count)
    set(marked_typed 0)
    while(rest MATCHES "<!-- (file|from): ([^ \n]+) -->\n```([a-z+]*)\n(([^`]|`[^`]|``[^`])*)```")
        set(kind "${CMAKE_MATCH_1}")
        set(path "${CMAKE_MATCH_2}")
        set(language "${CMAKE_MATCH_3}")
        set(block "${CMAKE_MATCH_4}")
        set(whole "${CMAKE_MATCH_0}")
        string(FIND "${rest}" "${whole}" at)
        string(LENGTH "${whole}" length)
        math(EXPR after "${at} + ${length}")
        string(SUBSTRING "${rest}" ${after} -1 rest)
        if(language MATCHES "^(cpp|c\\+\\+|cmake)$")
            math(EXPR marked_typed "${marked_typed} + 1")
        endif()
        math(EXPR checked "${checked} + 1")

        if(NOT EXISTS "${ROOT}/${path}")
            string(APPEND failures "${markdown}: ${path} does not exist\n")
            continue()
        endif()
        read_escaped("${ROOT}/${path}" source)
        if(kind STREQUAL "file")
            if(NOT block STREQUAL source)
                string(APPEND failures "${markdown}: the block shown as ${path} differs from that file\n")
            endif()
        else()
            string(FIND "\n${source}" "\n${block}" found)
            if(found EQUAL -1)
                string(APPEND failures "${markdown}: the block shown from ${path} is not in that file:\n${block}\n")
            endif()
        endif()
    endwhile()
    if(NOT marked_typed EQUAL typed_count)
        math(EXPR unmarked "${typed_count} - ${marked_typed}")
        string(APPEND failures "${markdown}: ${unmarked} cpp or cmake block(s) without a file: or from: line\n")
    endif()
endforeach()

if(failures)
    string(REPLACE "<semicolon>" ";" failures "${failures}")
    string(REPLACE "<lbracket>" "[" failures "${failures}")
    string(REPLACE "<rbracket>" "]" failures "${failures}")
    string(REPLACE "<backslash>" "\\" failures "${failures}")
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${checked} code blocks checked against their files")
