# CPack: a Debian package of what `cmake --install` installs, in the manner
# of a libfoo-dev package: the shared libraries, the public headers, the
# CMake package and pkg-config files, the licence and depgraph-dot (when the
# tools are built). Built from a build tree configured for the package's
# prefix, for example:
#
#   cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
#         -DDEPGRAPH_BUILD_TESTS=OFF -DDEPGRAPH_BUILD_BENCHMARKS=OFF \
#         -DDEPGRAPH_BUILD_EXAMPLES=OFF -DDEPGRAPH_BUILD_DOCS=OFF
#   cmake --build build/deb && (cd build/deb && cpack -G DEB)
#
# With CMAKE_INSTALL_PREFIX=/usr on Debian the libraries go to the
# multiarch folder (lib/x86_64-linux-gnu), as GNUInstallDirs chooses.
# Included by CMakeLists.txt when depgraph is the top-level project and
# installs.

set(CPACK_PACKAGE_NAME "libdepgraph-dev")
set(CPACK_PACKAGE_VENDOR "depgraph")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "depgraph keeps a directed acyclic graph of a host program's objects and "
    "brings them up to date in dependency order, parents before children. "
    "This package holds the shared libraries, the C++17 headers, the CMake "
    "package (find_package(depgraph)), the pkg-config file and the "
    "depgraph-dot tool.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(NOT DEFINED CPACK_PACKAGE_CONTACT)
    set(CPACK_PACKAGE_CONTACT "depgraph developers <depgraph@example.org>")
endif()
set(CPACK_PACKAGE_INSTALL_DIRECTORY "depgraph")
set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

# One package of the library's own components (not of whatever a host
# project adds beside them).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL depgraph_runtime depgraph_development)
if(DEPGRAPH_BUILD_TOOLS)
    list(APPEND CPACK_COMPONENTS_ALL depgraph_tools)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME "${CPACK_PACKAGE_NAME}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries and the tool need the C and C++ runtimes only.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")

include(CPack)
