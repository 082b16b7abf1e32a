# Installs depgraph into a fresh prefix and uses it from outside:
#
#   1. with DEPGRAPH_BINARY_DIR: cmake --install that build tree; with
#      RECIPE: run that script (the README's library-only install into
#      /opt/depgraph) with DESTDIR set to a folder of the test's; otherwise:
#      configure depgraph's sources as libraries of LIBRARY_TYPE (SHARED or
#      STATIC), build them and install them;
#   2. check what was installed: depgraph-dot alone under bin/ when the
#      tools were built (TOOLS_BUILT; also installed as its component alone),
#      nothing there otherwise; the public headers and nothing else under
#      include/, Version.h, the licence, the libraries of the right type, and
#      what the package version file accepts;
#   3. configure, build and run tests/install/consumer, which finds the
#      package with find_package(depgraph 0.3 CONFIG REQUIRED);
#   4. when pkg-config is available, check `pkg-config --cflags --libs
#      depgraph` and that its libdir is the plain <prefix>/lib, and compile
#      the same host with those flags alone, as the README shows; a shared
#      library's host is run once through LD_LIBRARY_PATH and once through an
#      rpath. After a DESTDIR install the .pc names /opt/depgraph, and
#      pkg-config is given the DESTDIR as its system root.
#
# Run by ctest as: cmake -D... -P run_install_test.cmake (see CMakeLists.txt).

cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/InstallTestSteps.cmake")

if(NOT LIBRARY_TYPE MATCHES "^(SHARED|STATIC)$")
    message(FATAL_ERROR "run_install_test.cmake: LIBRARY_TYPE must be SHARED or STATIC")
endif()

# `prefix` is where the installed files are; `pc_prefix` the prefix they
# were installed for, and `sysroot` what lies between (the DESTDIR).
set(prefix "${WORK_DIR}/prefix")
set(pc_prefix "${prefix}")
set(sysroot "")
set(consumer_build "${WORK_DIR}/consumer-build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# 1. Install.
if(DEFINED RECIPE AND NOT RECIPE STREQUAL "")
    set(recipe_dir "${WORK_DIR}/recipe")
    set(sysroot "${WORK_DIR}/destdir")
    set(pc_prefix "/opt/depgraph")
    set(prefix "${sysroot}${pc_prefix}")
    file(MAKE_DIRECTORY "${recipe_dir}")
    file(CREATE_LINK "${DEPGRAPH_SOURCE_DIR}" "${recipe_dir}/depgraph" SYMBOLIC)
    install_test_step("the README's library-only install (DESTDIR=${sysroot})"
        "${CMAKE_COMMAND}" -E env "DESTDIR=${sysroot}" "CXX=${CXX_COMPILER}"
        "CXXFLAGS=${CXX_FLAGS}" "LDFLAGS=${EXE_LINKER_FLAGS}"
        "${BASH}" "${RECIPE}" "${recipe_dir}")
    foreach(part tests benchmarks examples tools)
        file(GLOB built "${recipe_dir}/depgraph-build/${part}/*")
        if(built)
            message(FATAL_ERROR "the library-only build built ${part}: ${built}")
        endif()
    endforeach()
elseif(DEFINED DEPGRAPH_BINARY_DIR AND NOT DEPGRAPH_BINARY_DIR STREQUAL "")
    set(depgraph_build "${DEPGRAPH_BINARY_DIR}")
else()
    set(depgraph_build "${WORK_DIR}/depgraph-build")
    if(LIBRARY_TYPE STREQUAL "STATIC")
        set(shared_libs OFF)
    else()
        set(shared_libs ON)
    endif()
    install_test_step("configure depgraph (${LIBRARY_TYPE})" "${CMAKE_COMMAND}"
        -S "${DEPGRAPH_SOURCE_DIR}" -B "${depgraph_build}" ${install_test_toolchain_args}
        ${install_test_library_only_args} "-DBUILD_SHARED_LIBS=${shared_libs}")
    install_test_step("build depgraph" "${CMAKE_COMMAND}" --build "${depgraph_build}"
        --parallel 2 ${install_test_config_args})
endif()
if(NOT DEFINED recipe_dir)
    install_test_step("install" "${CMAKE_COMMAND}" --install "${depgraph_build}"
                      --prefix "${prefix}" ${install_test_config_args})
endif()

# 2. What was installed. Nothing outside the public surface under include/.
file(GLOB_RECURSE installed_headers RELATIVE "${prefix}/include" "${prefix}/include/*")
list(SORT installed_headers)
string(REPLACE ";" "\n  " header_listing "${installed_headers}")
message(STATUS "installed headers:\n  ${header_listing}")
foreach(header IN LISTS installed_headers)
    if(NOT header MATCHES "^depgraph/.*\\.h$")
        message(FATAL_ERROR "unexpected file installed under include/: ${header}")
    endif()
endforeach()
foreach(header depgraph/depgraph.h depgraph/Version.h depgraph/Export.h
               depgraph/contracts/ContractsExport.h)
    if(NOT header IN_LIST installed_headers)
        message(FATAL_ERROR "${header} was not installed")
    endif()
endforeach()

file(READ "${prefix}/include/depgraph/Version.h" version_header)
if(NOT EXPECTED_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "EXPECTED_VERSION is not major.minor.patch: ${EXPECTED_VERSION}")
endif()
foreach(line "#define DEPGRAPH_VERSION_MAJOR ${CMAKE_MATCH_1}\n"
             "#define DEPGRAPH_VERSION_MINOR ${CMAKE_MATCH_2}\n"
             "#define DEPGRAPH_VERSION_PATCH ${CMAKE_MATCH_3}\n"
             "#define DEPGRAPH_VERSION_STRING \"${EXPECTED_VERSION}\"\n")
    string(FIND "${version_header}" "${line}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "installed Version.h lacks: ${line}")
    endif()
endforeach()

file(GLOB licence "${prefix}/share/doc/depgraph/LICENSE")
if(NOT licence)
    message(FATAL_ERROR "the licence was not installed as share/doc/depgraph/LICENSE")
endif()
file(READ "${licence}" installed_licence)
file(READ "${DEPGRAPH_SOURCE_DIR}/LICENSE" source_licence)
if(NOT installed_licence STREQUAL source_licence)
    message(FATAL_ERROR "the installed licence differs from LICENSE")
endif()

# depgraph-dot is installed with the tools, as the component depgraph_tools,
# and nothing else is installed under bin/. (TOOLS_BUILT: whether the tree
# installed built them.)
if(TOOLS_BUILT)
    if(NOT EXISTS "${prefix}/bin/depgraph-dot")
        message(FATAL_ERROR "the tools were built but bin/depgraph-dot was not installed")
    endif()
    file(GLOB installed_programs RELATIVE "${prefix}/bin" "${prefix}/bin/*")
    if(NOT installed_programs STREQUAL "depgraph-dot")
        message(FATAL_ERROR "expected bin/depgraph-dot alone, found: ${installed_programs}")
    endif()
    set(tools_prefix "${WORK_DIR}/tools-only")
    install_test_step("install the component depgraph_tools alone" "${CMAKE_COMMAND}"
        --install "${depgraph_build}" --prefix "${tools_prefix}"
        --component depgraph_tools ${install_test_config_args})
    file(GLOB_RECURSE tools_files RELATIVE "${tools_prefix}" "${tools_prefix}/*")
    if(NOT tools_files STREQUAL "bin/depgraph-dot")
        message(FATAL_ERROR "the component depgraph_tools installed: ${tools_files}")
    endif()
elseif(EXISTS "${prefix}/bin")
    file(GLOB installed_programs "${prefix}/bin/*")
    message(FATAL_ERROR "no tools were built, yet bin/ was installed: ${installed_programs}")
endif()

file(GLOB_RECURSE shared_libraries "${prefix}/*/libdepgraph*.so*")
file(GLOB_RECURSE static_libraries "${prefix}/*/libdepgraph*.a")
list(LENGTH static_libraries static_count)
if(LIBRARY_TYPE STREQUAL "SHARED" AND (NOT shared_libraries OR static_libraries))
    message(FATAL_ERROR "expected shared libraries only: ${shared_libraries} ${static_libraries}")
endif()
if(LIBRARY_TYPE STREQUAL "STATIC" AND (shared_libraries OR NOT static_count EQUAL 2))
    message(FATAL_ERROR "expected libdepgraph.a and libdepgraph_contracts.a only: "
                        "${shared_libraries} ${static_libraries}")
endif()

# A static library's own names are hidden as well: a host linking it into a
# shared library of its own does not export them. Checked on the mangled
# names of the defined global symbols that name one of depgraph's types.
if(LIBRARY_TYPE STREQUAL "STATIC" AND READELF)
    foreach(archive IN LISTS static_libraries)
        execute_process(COMMAND "${READELF}" -sW "${archive}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "readelf -sW ${archive} failed (${result})")
        endif()
        string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
        set(hidden 0)
        set(visible "")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES " (GLOBAL|WEAK) +(DEFAULT|HIDDEN) +([0-9]+|COM) +([^ ]+)$")
                continue()
            endif()
            set(visibility "${CMAKE_MATCH_2}")
            set(name "${CMAKE_MATCH_4}")
            if(NOT name MATCHES "DependencyManager|DependencyValidater|DependencyNode|NodeInfo|UpdateStatus|IUpdateable|INodeListener|Logger|8depgraph")
                continue()
            endif()
            if(visibility STREQUAL "HIDDEN")
                math(EXPR hidden "${hidden} + 1")
            else()
                list(APPEND visible "${name}")
            endif()
        endforeach()
        if(visible)
            string(REPLACE ";" "\n  " visible "${visible}")
            message(FATAL_ERROR "${archive} has names of default visibility:\n  ${visible}")
        endif()
        if(hidden EQUAL 0)
            message(FATAL_ERROR "no hidden symbol of depgraph's found in ${archive}: is readelf's output understood?")
        endif()
        message(STATUS "${archive}: ${hidden} symbols of depgraph's, all hidden")
    endforeach()
endif()

# What the package version file accepts: before 1.0 only the same minor.
file(GLOB_RECURSE version_file "${prefix}/*/depgraphConfigVersion.cmake")
function(version_request_accepted request out_var)
    string(REPLACE "." ";" parts "${request}")
    list(LENGTH parts count)
    list(APPEND parts 0 0 0)
    list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
    list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
    list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
    set(PACKAGE_FIND_NAME depgraph)
    set(PACKAGE_FIND_VERSION "${request}")
    set(PACKAGE_FIND_VERSION_COUNT ${count})
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
    include("${version_file}")
    set(${out_var} ${PACKAGE_VERSION_COMPATIBLE} PARENT_SCOPE)
endfunction()
string(REGEX MATCH "^[0-9]+\\.[0-9]+" same_minor "${EXPECTED_VERSION}")
string(REGEX MATCH "^[0-9]+" major "${EXPECTED_VERSION}")
math(EXPR next_major "${major} + 1")
set(requests "${same_minor}|TRUE" "${EXPECTED_VERSION}|TRUE" "${next_major}.0|FALSE")
if(major EQUAL 0)
    string(REGEX MATCH "[0-9]+$" minor "${same_minor}")
    math(EXPR next_minor "${minor} + 1")
    list(APPEND requests "0.${next_minor}|FALSE")
    if(minor GREATER 0)
        math(EXPR previous_minor "${minor} - 1")
        list(APPEND requests "0.${previous_minor}|FALSE")
    endif()
endif()
foreach(entry IN LISTS requests)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 request)
    list(GET entry 1 expected)
    version_request_accepted("${request}" accepted)
    if(NOT accepted STREQUAL expected)
        message(FATAL_ERROR "find_package(depgraph ${request}) on ${EXPECTED_VERSION}: "
                            "compatible is ${accepted}, expected ${expected}")
    endif()
    message(STATUS "find_package(depgraph ${request}) on ${EXPECTED_VERSION}: compatible ${accepted}")
endforeach()

# 3. An outside CMake project using find_package().
install_test_step("configure consumer" "${CMAKE_COMMAND}"
    -S "${TESTS_DIR}/consumer" -B "${consumer_build}" ${install_test_toolchain_args}
    "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DDEPGRAPH_EXPECTED_PREFIX=${prefix}")
install_test_step("build consumer" "${CMAKE_COMMAND}" --build "${consumer_build}"
                  ${install_test_config_args})
install_test_executable(consumer_exe "${consumer_build}" my_host)
install_test_run_host("run consumer (CMake package)" "" "${consumer_exe}")
if(LIBRARY_TYPE STREQUAL "STATIC")
    install_test_not_linked_to_shared_depgraph("${consumer_exe}")
endif()

# 4. pkg-config.
if(NOT PKG_CONFIG)
    message(STATUS "pkg-config not found: the depgraph.pc check is left out")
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
if(sysroot)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${sysroot}")
endif()
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs depgraph
                RESULT_VARIABLE pc_result OUTPUT_VARIABLE pc_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_result EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs depgraph failed (${pc_result})")
endif()
message(STATUS "pkg-config --cflags --libs depgraph: ${pc_flags}")
set(expected_flags "-I" "-L" "-ldepgraph" "-ldepgraph_contracts")
if(LIBRARY_TYPE STREQUAL "STATIC")
    list(APPEND expected_flags "-DDEPGRAPH_STATIC_DEFINE" "-DDEPGRAPH_CONTRACTS_STATIC_DEFINE")
endif()
foreach(expected IN LISTS expected_flags)
    string(FIND " ${pc_flags} " " ${expected}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "pkg-config flags lack ${expected}: ${pc_flags}")
    endif()
endforeach()
execute_process(COMMAND "${PKG_CONFIG}" --modversion depgraph
                OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_version STREQUAL EXPECTED_VERSION)
    message(FATAL_ERROR "pkg-config --modversion depgraph: ${pc_version}, expected ${EXPECTED_VERSION}")
endif()

# The library folder, named plainly: <prefix>/lib, nothing relative. Given
# a system root, a pkg-config may or may not put it in front.
execute_process(COMMAND "${PKG_CONFIG}" --variable=libdir depgraph
                OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_libdir STREQUAL "${pc_prefix}/lib" AND NOT pc_libdir STREQUAL "${sysroot}${pc_prefix}/lib")
    message(FATAL_ERROR "pkg-config --variable=libdir depgraph: '${pc_libdir}', expected ${pc_prefix}/lib")
endif()
message(STATUS "pkg-config --variable=libdir depgraph: ${pc_libdir}")
set(pc_libdir "${prefix}/lib")
separate_arguments(pc_flag_list UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flag_list UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_flag_list UNIX_COMMAND "${EXE_LINKER_FLAGS}")
set(compile_pc_host "${CXX_COMPILER}" -std=c++17 -Wall -Wextra -Wpedantic -Werror
    ${cxx_flag_list} "-DDEPGRAPH_EXPECTED_VERSION=\"${EXPECTED_VERSION}\""
    "${TESTS_DIR}/consumer/main.cpp" ${pc_flag_list} ${link_flag_list})

if(LIBRARY_TYPE STREQUAL "STATIC")
    set(pc_exe "${WORK_DIR}/my_host_pkgconfig")
    install_test_step("compile consumer (pkg-config, static)" ${compile_pc_host} -o "${pc_exe}")
    install_test_run_host("run consumer (pkg-config, static)" "" "${pc_exe}")
    install_test_not_linked_to_shared_depgraph("${pc_exe}")
else()
    # As the README says: found through LD_LIBRARY_PATH, or through an rpath.
    set(pc_exe "${WORK_DIR}/my_host_pkgconfig")
    install_test_step("compile consumer (pkg-config)" ${compile_pc_host} -o "${pc_exe}")
    install_test_run_host("run consumer (pkg-config, LD_LIBRARY_PATH)" ""
        "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${pc_libdir}" "${pc_exe}")
    set(pc_rpath_exe "${WORK_DIR}/my_host_pkgconfig_rpath")
    install_test_step("compile consumer (pkg-config, rpath)" ${compile_pc_host}
        "-Wl,-rpath,${pc_libdir}" -o "${pc_rpath_exe}")
    install_test_run_host("run consumer (pkg-config, rpath)" "" "${pc_rpath_exe}")
endif()
