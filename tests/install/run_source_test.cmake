# Builds a host project that takes depgraph from its sources, runs the host
# (the README's, examples/readme_host.cpp), installs the project and runs the
# installed host:
#
#   MODE=add_subdirectory  subproject/, with depgraph's sources linked in as
#                          third_party/depgraph. depgraph installs itself
#                          (DEPGRAPH_INSTALL is on for subprojects too), so
#                          the installed host finds libdepgraph.so.
#   MODE=fetchcontent      fetchcontent/, which fetches depgraph from a git
#                          repository made here of the current sources (so
#                          changes not yet committed are tested too) and
#                          builds it static with DEPGRAPH_INSTALL off: the
#                          install holds the host alone.
#
# Run by ctest as: cmake -D... -P run_source_test.cmake (see CMakeLists.txt).

cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/InstallTestSteps.cmake")

set(host_source "${WORK_DIR}/host")
set(host_build "${WORK_DIR}/host-build")
set(prefix "${WORK_DIR}/prefix")
set(expected_output "${DEPGRAPH_SOURCE_DIR}/examples/readme_host.expected")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${host_source}")

set(host_args "")
if(MODE STREQUAL "add_subdirectory")
    file(COPY "${TESTS_DIR}/subproject/CMakeLists.txt" DESTINATION "${host_source}")
    file(MAKE_DIRECTORY "${host_source}/third_party")
    file(CREATE_LINK "${DEPGRAPH_SOURCE_DIR}" "${host_source}/third_party/depgraph" SYMBOLIC)
elseif(MODE STREQUAL "fetchcontent")
    if(NOT GIT)
        message(FATAL_ERROR "run_source_test.cmake: GIT is not set")
    endif()
    file(COPY "${TESTS_DIR}/fetchcontent/CMakeLists.txt" DESTINATION "${host_source}")
    # A repository of the sources as they are now: the files git knows of or
    # would add, or, outside a git checkout, everything but build/.
    set(repository "${WORK_DIR}/depgraph.git")
    execute_process(COMMAND "${GIT}" -C "${DEPGRAPH_SOURCE_DIR}" ls-files
                            --cached --others --exclude-standard
                    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_QUIET)
    if(result EQUAL 0)
        string(REGEX MATCHALL "[^\n]+" files "${listing}")
        foreach(file IN LISTS files)
            if(EXISTS "${DEPGRAPH_SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${DEPGRAPH_SOURCE_DIR}/${file}")
                get_filename_component(dir "${file}" DIRECTORY)
                file(COPY "${DEPGRAPH_SOURCE_DIR}/${file}" DESTINATION "${repository}/${dir}")
            endif()
        endforeach()
    else()
        file(COPY "${DEPGRAPH_SOURCE_DIR}/" DESTINATION "${repository}"
             PATTERN "build" EXCLUDE PATTERN ".git" EXCLUDE)
    endif()
    set(git_quiet -c user.name=depgraph-test -c user.email=depgraph-test@localhost
                  -c commit.gpgsign=false -c core.hooksPath=/dev/null)
    install_test_step("git init" "${GIT}" -C "${repository}" init -q)
    install_test_step("git add" "${GIT}" -C "${repository}" add -A)
    install_test_step("git commit" "${GIT}" -C "${repository}" ${git_quiet}
                      commit -q -m "depgraph sources under test")
    execute_process(COMMAND "${GIT}" -C "${repository}" rev-parse HEAD
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(host_args "-DDEPGRAPH_GIT_REPOSITORY=${repository}" "-DDEPGRAPH_GIT_TAG=${commit}"
                  -DFETCHCONTENT_QUIET=ON)
else()
    message(FATAL_ERROR "run_source_test.cmake: MODE must be add_subdirectory or fetchcontent")
endif()
configure_file("${DEPGRAPH_SOURCE_DIR}/examples/readme_host.cpp" "${host_source}/main.cpp" COPYONLY)

install_test_step("configure host (${MODE})" "${CMAKE_COMMAND}"
    -S "${host_source}" -B "${host_build}" ${install_test_toolchain_args}
    "-DDEPGRAPH_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}" ${host_args})
install_test_step("build host" "${CMAKE_COMMAND}" --build "${host_build}" --parallel 2
                  ${install_test_config_args})
install_test_executable(host_exe "${host_build}" my_host)
install_test_run_host("run host (${MODE})" "${expected_output}" "${host_exe}")

install_test_step("install host" "${CMAKE_COMMAND}" --install "${host_build}"
                  --prefix "${prefix}" ${install_test_config_args})
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
string(REPLACE ";" "\n  " listing "${installed}")
message(STATUS "installed:\n  ${listing}")
if(MODE STREQUAL "fetchcontent")
    if(NOT installed STREQUAL "bin/my_host")
        message(FATAL_ERROR "with DEPGRAPH_INSTALL off only bin/my_host should be installed")
    endif()
    install_test_not_linked_to_shared_depgraph("${prefix}/bin/my_host")
else()
    foreach(expected "include/depgraph/depgraph.h" "share/doc/depgraph/LICENSE")
        if(NOT expected IN_LIST installed)
            message(FATAL_ERROR "depgraph did not install ${expected} as a subproject")
        endif()
    endforeach()
endif()
install_test_run_host("run installed host (${MODE})" "${expected_output}" "${prefix}/bin/my_host")
