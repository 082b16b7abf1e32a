# Builds the API reference as the docs target does and fails on any Doxygen
# warning (a broken link or anchor, an unknown command, a bad table), and on
# a class list that does not read well: a class or struct without a brief, a
# namespace that holds none of them (std, or one left with the library's
# internal forward declarations), an internal name, or writeDot's states not
# drawn as a table. The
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
set(html "${WORK_DIR}/api/html")

# Every class and struct of the class list has a brief.
file(READ "${html}/annotated.html" class_list)
string(REPLACE ";" "," class_list "${class_list}")  # a brief's ";" would split the list below
string(REGEX MATCHALL "href=\"(class|struct)[^\"#]*\"[^>]*>[^<]*</a></td><td class=\"desc\">[^<]*"
       rows "${class_list}")
list(LENGTH rows row_count)
if(row_count EQUAL 0)
    message(FATAL_ERROR "no class found in ${html}/annotated.html: is its markup understood?")
endif()
set(without_brief "")
foreach(row IN LISTS rows)
    string(REGEX MATCH ">([^<]*)</a></td><td class=\"desc\">(.*)$" parts "${row}")
    set(name "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" brief)
    if(brief STREQUAL "")
        list(APPEND without_brief "${name}")
    endif()
endforeach()
if(without_brief)
    message(FATAL_ERROR "classes without a brief in the class list: ${without_brief}")
endif()

# No namespace std (its one name, std::hash<NodeInfo>, is NodeInfo's page's),
# no namespace without a class or struct of its own or below it, no internal
# name.
if(EXISTS "${html}/namespacestd.html")
    message(FATAL_ERROR "namespace std is listed")
endif()
file(GLOB namespace_pages "${html}/namespace*.html")
list(REMOVE_ITEM namespace_pages "${html}/namespaces.html" "${html}/namespacemembers.html")
foreach(page IN LISTS namespace_pages)
    get_filename_component(page_name "${page}" NAME_WE)
    string(REGEX REPLACE "^namespace" "" scope "${page_name}")
    if(NOT class_list MATCHES "href=\"(class|struct)${scope}_1_1")
        message(FATAL_ERROR "${page_name}.html: a namespace with no class or struct is listed")
    endif()
endforeach()
file(READ "${html}/namespaces.html" namespace_list)
foreach(internal ManagerCore NodeInfoFields DependencyValidaterAccess)
    if(class_list MATCHES "${internal}" OR namespace_list MATCHES "${internal}")
        message(FATAL_ERROR "the class or namespace list names ${internal}, an internal name")
    endif()
endforeach()

# writeDot's states are a table.
file(READ "${html}/classDependencyManager.html" manager_page)
if(NOT manager_page MATCHES "<table class=\"markdownTable\">")
    message(FATAL_ERROR "no table on DependencyManager's page: writeDot's states run together")
endif()

message(STATUS "API reference built with no warning, ${row_count} classes with briefs: "
               "${html}/index.html")
