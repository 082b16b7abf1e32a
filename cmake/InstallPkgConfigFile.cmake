# Writes depgraph.pc for the prefix being installed to; included at install
# time by the install(CODE) rule in CMakeLists.txt, which sets
# DEPGRAPH_PC_TEMPLATE (the .pc with its paths left as placeholders),
# DEPGRAPH_PC_LIBDIR and DEPGRAPH_PC_INCLUDEDIR (CMAKE_INSTALL_LIBDIR and
# CMAKE_INSTALL_INCLUDEDIR, relative to the prefix unless absolute).
#
# The paths are the prefix as installed to, with nothing relative in them:
# `pkg-config --variable=libdir depgraph` gives <prefix>/lib (or the libdir
# given). The file goes under DESTDIR when one is set, as every installed
# file does, and into the install manifest.

set(DEPGRAPH_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${DEPGRAPH_PC_PREFIX}")
    get_filename_component(DEPGRAPH_PC_PREFIX "${DEPGRAPH_PC_PREFIX}" ABSOLUTE)
endif()
string(REGEX REPLACE "(.)/+$" "\\1" DEPGRAPH_PC_PREFIX "${DEPGRAPH_PC_PREFIX}")

if(IS_ABSOLUTE "${DEPGRAPH_PC_LIBDIR}")
    set(DEPGRAPH_PC_LIBDIR_VALUE "${DEPGRAPH_PC_LIBDIR}")
    set(depgraph_pc_libdir_path "${DEPGRAPH_PC_LIBDIR}")
else()
    set(DEPGRAPH_PC_LIBDIR_VALUE "\${prefix}/${DEPGRAPH_PC_LIBDIR}")
    set(depgraph_pc_libdir_path "${DEPGRAPH_PC_PREFIX}/${DEPGRAPH_PC_LIBDIR}")
endif()
if(IS_ABSOLUTE "${DEPGRAPH_PC_INCLUDEDIR}")
    set(DEPGRAPH_PC_INCLUDEDIR_VALUE "${DEPGRAPH_PC_INCLUDEDIR}")
else()
    set(DEPGRAPH_PC_INCLUDEDIR_VALUE "\${prefix}/${DEPGRAPH_PC_INCLUDEDIR}")
endif()

set(depgraph_pc_file "$ENV{DESTDIR}${depgraph_pc_libdir_path}/pkgconfig/depgraph.pc")
message(STATUS "Installing: ${depgraph_pc_file}")
configure_file("${DEPGRAPH_PC_TEMPLATE}" "${depgraph_pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${depgraph_pc_file}")
