# Installs a built depgraph tree into a fresh prefix and uses it from outside:
#
#   1. cmake --install <build tree> --prefix <work>/prefix
#   2. configure, build and run tests/install/consumer, which finds the
#      package with find_package(depgraph CONFIG REQUIRED);
#   3. when pkg-config is available, check `pkg-config --cflags --libs
#      depgraph` and compile and run the same consumer with those flags alone.
#
# The consumer is compiled with the build tree's compiler and flags, so a
# sanitizer build installs and consumes a sanitizer library.
#
# Run by ctest as: cmake -D... -P run_install_test.cmake (see tests/CMakeLists.txt).

cmake_minimum_required(VERSION 3.25)

foreach(var DEPGRAPH_BINARY_DIR CONSUMER_SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "run_install_test.cmake: ${var} is not set")
    endif()
endforeach()

function(run_step description)
    message(STATUS "${description}: ${ARGN}")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${description} failed (${result})")
    endif()
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer-build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(config_args "")
if(MULTI_CONFIG AND BUILD_CONFIG)
    set(config_args --config "${BUILD_CONFIG}")
endif()

# 1. Install.
run_step("install" "${CMAKE_COMMAND}" --install "${DEPGRAPH_BINARY_DIR}"
         --prefix "${prefix}" ${config_args})

# Nothing outside the public surface may have been installed.
file(GLOB_RECURSE installed_headers RELATIVE "${prefix}/include" "${prefix}/include/*")
list(SORT installed_headers)
string(REPLACE ";" "\n  " header_listing "${installed_headers}")
message(STATUS "installed headers:\n  ${header_listing}")
foreach(header IN LISTS installed_headers)
    if(NOT header MATCHES "^depgraph/.*\\.h$")
        message(FATAL_ERROR "unexpected file installed under include/: ${header}")
    endif()
endforeach()
if(NOT "depgraph/depgraph.h" IN_LIST installed_headers
   OR NOT "depgraph/Export.h" IN_LIST installed_headers
   OR NOT "depgraph/contracts/ContractsExport.h" IN_LIST installed_headers)
    message(FATAL_ERROR "the umbrella or an export header was not installed")
endif()

# 2. An outside CMake project using find_package().
set(build_type_args "")
if(BUILD_CONFIG AND NOT MULTI_CONFIG)
    set(build_type_args "-DCMAKE_BUILD_TYPE=${BUILD_CONFIG}")
endif()
run_step("configure consumer" "${CMAKE_COMMAND}"
         -S "${CONSUMER_SOURCE_DIR}" -B "${consumer_build}"
         -G "${GENERATOR}"
         "-DCMAKE_PREFIX_PATH=${prefix}"
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"
         "-DDEPGRAPH_EXPECTED_PREFIX=${prefix}"
         "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
         ${build_type_args})
run_step("build consumer" "${CMAKE_COMMAND}" --build "${consumer_build}" ${config_args})

set(consumer_exe "${consumer_build}/depgraph_consumer")
if(MULTI_CONFIG AND BUILD_CONFIG)
    set(consumer_exe "${consumer_build}/${BUILD_CONFIG}/depgraph_consumer")
endif()
run_step("run consumer (CMake package)" "${consumer_exe}")

# 3. pkg-config.
if(NOT PKG_CONFIG)
    message(STATUS "pkg-config not found: the depgraph.pc check is skipped")
    return()
endif()

file(GLOB_RECURSE pc_files "${prefix}/*/depgraph.pc")
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
    message(FATAL_ERROR "expected one installed depgraph.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)

set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
unset(ENV{PKG_CONFIG_LIBDIR})
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs depgraph
                RESULT_VARIABLE pc_result OUTPUT_VARIABLE pc_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_result EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs depgraph failed (${pc_result})")
endif()
message(STATUS "pkg-config --cflags --libs depgraph: ${pc_flags}")
foreach(expected "-I" "-L" "-ldepgraph" "-ldepgraph_contracts")
    string(FIND " ${pc_flags} " " ${expected}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "pkg-config flags lack ${expected}: ${pc_flags}")
    endif()
endforeach()

execute_process(COMMAND "${PKG_CONFIG}" --variable=libdir depgraph
                OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(pc_flag_list UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flag_list UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_flag_list UNIX_COMMAND "${EXE_LINKER_FLAGS}")
set(pc_exe "${WORK_DIR}/depgraph_consumer_pkgconfig")
run_step("compile consumer (pkg-config)" "${CXX_COMPILER}" -std=c++17 -Wall -Wextra -Wpedantic
         -Werror ${cxx_flag_list} "${CONSUMER_SOURCE_DIR}/main.cpp" -o "${pc_exe}"
         ${pc_flag_list} ${link_flag_list} "-Wl,-rpath,${pc_libdir}")
run_step("run consumer (pkg-config)" "${pc_exe}")
