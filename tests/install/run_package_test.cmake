# Builds the Debian package and uses it as a host on Debian would:
#
#   1. configure depgraph's sources for the prefix /usr (libraries and
#      tools; no tests, benchmarks, examples or documentation), build the
#      libraries and depgraph-dot, and run `cpack -G DEB`;
#   2. check the package's metadata (dpkg-deb -f) and contents (dpkg-deb -c):
#      the libraries and their links, the public headers, the CMake package,
#      depgraph.pc, the licence and depgraph-dot, all under /usr;
#   3. unpack it into a scratch root (dpkg-deb -x) and check depgraph.pc;
#   4. build tests/install/consumer against that root with find_package(),
#      and the same host with the flags of pkg-config (PKG_CONFIG_SYSROOT_DIR
#      set to the root), and run both; run the unpacked depgraph-dot.
#
# Run by ctest as: cmake -D... -P run_package_test.cmake (see CMakeLists.txt).

cmake_minimum_required(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/InstallTestSteps.cmake")

foreach(var CPACK DPKG_DEB)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "run_package_test.cmake: ${var} is not set")
    endif()
endforeach()

set(build "${WORK_DIR}/depgraph-build")
set(packages "${WORK_DIR}/packages")
set(root "${WORK_DIR}/root")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# 1. Build the package.
set(library_and_tool_args ${install_test_library_only_args})
list(REMOVE_ITEM library_and_tool_args -DDEPGRAPH_BUILD_TOOLS=OFF)
install_test_step("configure depgraph for /usr" "${CMAKE_COMMAND}"
    -S "${DEPGRAPH_SOURCE_DIR}" -B "${build}" ${install_test_toolchain_args}
    ${library_and_tool_args} -DDEPGRAPH_BUILD_TOOLS=ON -DCMAKE_INSTALL_PREFIX=/usr)
install_test_step("build the libraries and depgraph-dot" "${CMAKE_COMMAND}" --build "${build}"
    --parallel 2 --target depgraph depgraph_contracts depgraph-dot ${install_test_config_args})
set(cpack_config_args "")
if(BUILD_CONFIG)
    set(cpack_config_args -C "${BUILD_CONFIG}")
endif()
install_test_step("cpack -G DEB" "${CPACK}" -G DEB --config "${build}/CPackConfig.cmake"
    -B "${packages}" ${cpack_config_args})
file(GLOB debs "${packages}/*.deb")
list(LENGTH debs deb_count)
if(NOT deb_count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${packages}, found: ${debs}")
endif()
message(STATUS "package: ${debs}")

# 2. Metadata and contents.
function(package_field field out_var)
    execute_process(COMMAND "${DPKG_DEB}" -f "${debs}" "${field}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -f ${debs} ${field} failed (${result})")
    endif()
    set(${out_var} "${value}" PARENT_SCOPE)
endfunction()
package_field(Package package)
package_field(Version version)
package_field(Architecture architecture)
package_field(Section section)
package_field(Depends depends)
package_field(Maintainer maintainer)
package_field(Description description)
message(STATUS "Package: ${package}, Version: ${version}, Architecture: ${architecture}, "
               "Section: ${section}, Depends: ${depends}, Maintainer: ${maintainer}")
if(NOT package STREQUAL "libdepgraph-dev")
    message(FATAL_ERROR "Package is '${package}', expected libdepgraph-dev")
endif()
if(NOT version STREQUAL EXPECTED_VERSION)
    message(FATAL_ERROR "Version is '${version}', expected ${EXPECTED_VERSION}")
endif()
find_program(dpkg_tool dpkg)
if(dpkg_tool)
    execute_process(COMMAND "${dpkg_tool}" --print-architecture
                    OUTPUT_VARIABLE host_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT architecture STREQUAL host_architecture)
        message(FATAL_ERROR "Architecture is '${architecture}', expected ${host_architecture}")
    endif()
endif()
if(NOT section STREQUAL "libdevel")
    message(FATAL_ERROR "Section is '${section}', expected libdevel")
endif()
foreach(dependency "libc6" "libstdc\\+\\+6")
    if(NOT ", ${depends}," MATCHES ", ${dependency}[ ,(]")
        message(FATAL_ERROR "Depends lacks ${dependency}: ${depends}")
    endif()
endforeach()
if(maintainer STREQUAL "" OR NOT description MATCHES "dependency")
    message(FATAL_ERROR "Maintainer or Description missing: '${maintainer}', '${description}'")
endif()

execute_process(COMMAND "${DPKG_DEB}" -c "${debs}"
                RESULT_VARIABLE result OUTPUT_VARIABLE listing)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c ${debs} failed (${result})")
endif()
# "<mode> <owner> <size> <date> <time> ./path[ -> target]": the paths alone.
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(paths "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES " \\./([^ ]*)( -> [^ ]+)?$")
        message(FATAL_ERROR "dpkg-deb -c line not understood: ${line}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL "")
        list(APPEND paths "${CMAKE_MATCH_1}")
    endif()
endforeach()
foreach(path IN LISTS paths)
    if(NOT path MATCHES "^usr/")
        message(FATAL_ERROR "the package installs outside /usr: ${path}")
    endif()
endforeach()
set(libdir "")
foreach(path IN LISTS paths)
    if(path MATCHES "^(usr/lib(/[^/]+)?)/libdepgraph\\.so$")
        set(libdir "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(libdir STREQUAL "")
    message(FATAL_ERROR "no libdepgraph.so in the package:\n${listing}")
endif()
set(expected_paths
    "usr/include/depgraph/depgraph.h"
    "usr/include/depgraph/Version.h"
    "usr/include/depgraph/Export.h"
    "usr/include/depgraph/contracts/ContractsExport.h"
    "usr/include/depgraph/manager/DependencyManager.h"
    "${libdir}/libdepgraph.so.${EXPECTED_VERSION}"
    "${libdir}/libdepgraph_contracts.so"
    "${libdir}/libdepgraph_contracts.so.${EXPECTED_VERSION}"
    "${libdir}/cmake/depgraph/depgraphConfig.cmake"
    "${libdir}/cmake/depgraph/depgraphConfigVersion.cmake"
    "${libdir}/cmake/depgraph/depgraphTargets.cmake"
    "${libdir}/pkgconfig/depgraph.pc"
    "usr/share/doc/depgraph/LICENSE"
    "usr/bin/depgraph-dot")
foreach(path IN LISTS expected_paths)
    if(NOT path IN_LIST paths)
        message(FATAL_ERROR "${path} is not in the package:\n${listing}")
    endif()
endforeach()
foreach(path IN LISTS paths)
    if(path MATCHES "depgraph-trace|\\.a$|/depgraph/internal/")
        message(FATAL_ERROR "the package holds ${path}, which is not for hosts")
    endif()
endforeach()

# 3. Unpack into a scratch root.
install_test_step("dpkg-deb -x" "${DPKG_DEB}" -x "${debs}" "${root}")
file(READ "${root}/${libdir}/pkgconfig/depgraph.pc" pc_text)
string(REGEX REPLACE "^usr/" "" libdir_under_prefix "${libdir}")
foreach(line "prefix=/usr\n" "libdir=\${prefix}/${libdir_under_prefix}\n"
             "includedir=\${prefix}/include\n")
    string(FIND "${pc_text}" "${line}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "the packaged depgraph.pc lacks the line ${line}:\n${pc_text}")
    endif()
endforeach()

# 4a. An outside CMake project, finding the package in the root.
set(consumer_build "${WORK_DIR}/consumer-build")
install_test_step("configure consumer" "${CMAKE_COMMAND}"
    -S "${TESTS_DIR}/consumer" -B "${consumer_build}" ${install_test_toolchain_args}
    "-DCMAKE_PREFIX_PATH=${root}/usr"
    "-DDEPGRAPH_EXPECTED_PREFIX=${root}/usr")
install_test_step("build consumer" "${CMAKE_COMMAND}" --build "${consumer_build}"
                  ${install_test_config_args})
install_test_executable(consumer_exe "${consumer_build}" my_host)
install_test_run_host("run consumer (CMake package)" "" "${consumer_exe}")

# 4b. pkg-config, the root as the system root: -I and -L point into it.
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_LIBDIR} "${root}/${libdir}/pkgconfig")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
    # /usr/include and the multiarch folder are system folders to
    # pkg-config, whose flags it would otherwise leave out.
    set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
    set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
    execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs depgraph
                    RESULT_VARIABLE pc_result OUTPUT_VARIABLE pc_flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT pc_result EQUAL 0)
        message(FATAL_ERROR "pkg-config --cflags --libs depgraph failed (${pc_result})")
    endif()
    message(STATUS "pkg-config --cflags --libs depgraph: ${pc_flags}")
    foreach(expected "-I${root}/usr/include" "-L${root}/${libdir}")
        string(FIND " ${pc_flags} " " ${expected} " position)
        if(position EQUAL -1)
            message(FATAL_ERROR "pkg-config flags lack ${expected}: ${pc_flags}")
        endif()
    endforeach()
    separate_arguments(pc_flag_list UNIX_COMMAND "${pc_flags}")
    separate_arguments(cxx_flag_list UNIX_COMMAND "${CXX_FLAGS}")
    separate_arguments(link_flag_list UNIX_COMMAND "${EXE_LINKER_FLAGS}")
    set(pc_exe "${WORK_DIR}/my_host_pkgconfig")
    install_test_step("compile consumer (pkg-config)" "${CXX_COMPILER}" -std=c++17
        -Wall -Wextra -Wpedantic -Werror ${cxx_flag_list}
        "-DDEPGRAPH_EXPECTED_VERSION=\"${EXPECTED_VERSION}\""
        "${TESTS_DIR}/consumer/main.cpp" ${pc_flag_list} ${link_flag_list} -o "${pc_exe}")
    install_test_run_host("run consumer (pkg-config)" ""
        "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${root}/${libdir}" "${pc_exe}")
else()
    message(STATUS "pkg-config not found: the pkg-config host is left out")
endif()

# 4c. The tool, on a dump of two nodes.
file(WRITE "${WORK_DIR}/dump.txt"
    "++++++++++++++++\nIn DependencyValidater::unreferencedNodes\n++++++++++++++++\n\n"
    "step/compile:\nstep/link: step/compile\n----------------\n")
execute_process(COMMAND "${root}/usr/bin/depgraph-dot" "${WORK_DIR}/dump.txt"
                RESULT_VARIABLE result OUTPUT_VARIABLE dot)
if(NOT result EQUAL 0 OR NOT dot MATCHES "digraph" OR NOT dot MATCHES "step/link")
    message(FATAL_ERROR "the packaged depgraph-dot failed (${result}):\n${dot}")
endif()
message(STATUS "the packaged depgraph-dot drew the dump")
