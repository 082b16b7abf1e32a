# Helpers shared by the depgraph build: warning flags and the set of headers
# that make up the installed public surface.

include_guard(GLOBAL)

# Gives `target` the project's warning flags (-Wall -Wextra -Wpedantic, plus
# -Werror when DEPGRAPH_WARNINGS_AS_ERRORS is on).
function(depgraph_target_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
        if(DEPGRAPH_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /W4)
        if(DEPGRAPH_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE /WX)
        endif()
    endif()
endfunction()

# Makes the linker reject a shared library with unresolved symbols, so that a
# missing definition fails the library's own link rather than a host's. GCC
# only: Clang does not link its sanitizer runtimes into shared libraries.
function(depgraph_target_no_undefined target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT APPLE)
        target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
endfunction()

# Collects the public headers: `root_header` (relative to `source_root`) and
# every <depgraph/...> header it includes, transitively. Headers that do not
# exist in the source tree (the generated export headers) are skipped; the
# caller installs those separately. The result is a sorted list of paths
# relative to `source_root`, stored in `out_var`.
#
# The walk re-runs on every configure, and each scanned header is added to
# CMAKE_CONFIGURE_DEPENDS so that a changed include list re-configures.
function(depgraph_collect_public_headers out_var source_root root_header)
    set(pending "${root_header}")
    set(found "")
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST found)
            continue()
        endif()
        set(path "${source_root}/${header}")
        if(NOT EXISTS "${path}")
            continue()
        endif()
        list(APPEND found "${header}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                     CMAKE_CONFIGURE_DEPENDS "${path}")
        file(STRINGS "${path}" include_lines
             REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]depgraph/[^>\"]+[>\"]")
        foreach(line IN LISTS include_lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"](depgraph/[^>\"]+)[>\"].*$"
                                 "\\1" included "${line}")
            if(NOT included IN_LIST found)
                list(APPEND pending "${included}")
            endif()
        endforeach()
    endwhile()
    list(SORT found)
    set(${out_var} "${found}" PARENT_SCOPE)
endfunction()
