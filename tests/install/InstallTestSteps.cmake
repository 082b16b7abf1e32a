# Steps shared by run_install_test.cmake and run_source_test.cmake (both run
# as cmake -P by ctest; see CMakeLists.txt beside this file).

foreach(var DEPGRAPH_SOURCE_DIR TESTS_DIR WORK_DIR GENERATOR CXX_COMPILER EXPECTED_VERSION)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "${CMAKE_SCRIPT_MODE_FILE}: ${var} is not set")
    endif()
endforeach()

# install_test_step(<description> <command>...): runs the command, fails the
# test when it fails.
function(install_test_step description)
    message(STATUS "${description}: ${ARGN}")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${description} failed (${result})")
    endif()
endfunction()

# install_test_run_host(<description> <expected output file or ""> <command>...):
# runs a host program; it must exit with 0 and, when a file is given, print
# exactly what the file holds.
function(install_test_run_host description expected)
    message(STATUS "${description}: ${ARGN}")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output)
    message(STATUS "${description} printed:\n${output}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${description} failed (${result})")
    endif()
    if(expected)
        file(READ "${expected}" wanted)
        if(NOT output STREQUAL wanted)
            message(FATAL_ERROR "${description}: expected the output in ${expected}:\n${wanted}")
        endif()
    endif()
endfunction()

set(install_test_config_args "")
set(install_test_build_type_args "")
if(MULTI_CONFIG AND BUILD_CONFIG)
    set(install_test_config_args --config "${BUILD_CONFIG}")
elseif(BUILD_CONFIG)
    set(install_test_build_type_args "-DCMAKE_BUILD_TYPE=${BUILD_CONFIG}")
endif()

# Arguments that give an outside project this build's compiler and flags.
set(install_test_toolchain_args
    -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}"
    "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"
    ${install_test_build_type_args})

# Arguments for a build of depgraph's own sources: the libraries alone.
set(install_test_library_only_args
    -DDEPGRAPH_BUILD_TESTS=OFF
    -DDEPGRAPH_BUILD_BENCHMARKS=OFF
    -DDEPGRAPH_BUILD_EXAMPLES=OFF
    -DDEPGRAPH_BUILD_TOOLS=OFF
    -DDEPGRAPH_BUILD_DOCS=OFF
    "-DDEPGRAPH_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}")

# install_test_executable(<out_var> <build dir> <target>): where a project's
# executable was built.
function(install_test_executable out_var build_dir target)
    if(MULTI_CONFIG AND BUILD_CONFIG)
        set(${out_var} "${build_dir}/${BUILD_CONFIG}/${target}" PARENT_SCOPE)
    else()
        set(${out_var} "${build_dir}/${target}" PARENT_SCOPE)
    endif()
endfunction()

# install_test_not_linked_to_shared_depgraph(<executable>): fails when the
# executable loads a shared depgraph library (needs readelf; without it the
# check is left out, saying so).
function(install_test_not_linked_to_shared_depgraph executable)
    if(NOT READELF)
        message(STATUS "readelf not found: not checking how ${executable} is linked")
        return()
    endif()
    execute_process(COMMAND "${READELF}" -d "${executable}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE dynamic)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "readelf -d ${executable} failed (${result})")
    endif()
    if(dynamic MATCHES "\\(NEEDED\\)[^\n]*libdepgraph")
        message(FATAL_ERROR "${executable} loads a shared depgraph library:\n${dynamic}")
    endif()
endfunction()
