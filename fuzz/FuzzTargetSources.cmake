# The sources of the fuzz target, shared by the replay build (CMakeLists.txt)
# and the libFuzzer build (libfuzzer/CMakeLists.txt).
set(DEPGRAPH_FUZZ_TARGET_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/DependencyManagerFuzzer.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FuzzWorld.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Invariants.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ScriptedClients.cpp")
