# The bounded libFuzzer run of the tests, as a CMake script:
#
#   cmake -DCLANGXX=clang++ -DFUZZ_SOURCE_DIR=<repo>/fuzz -DBUILD_DIR=<dir>
#         -DSECONDS=60 [-DJOBS=2] -P RunLibFuzzer.cmake
#
# CMAKE_BUILD_PARALLEL_LEVEL in the environment takes the place of JOBS.
# Configures and builds libfuzzer/ with clang into BUILD_DIR (incrementally
# on later runs), copies corpus/ into a fresh working corpus there, and fuzzes
# for SECONDS seconds over that copy and regressions/ (libFuzzer adds new
# inputs to the first folder only, so the source tree is never written).
# Crash inputs land in BUILD_DIR/artifacts/.
foreach(required CLANGXX FUZZ_SOURCE_DIR BUILD_DIR SECONDS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "RunLibFuzzer.cmake needs -D${required}=...")
    endif()
endforeach()
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    set(JOBS "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
elseif(NOT DEFINED JOBS)
    set(JOBS 2)
endif()

set(project_dir "${BUILD_DIR}/build")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${FUZZ_SOURCE_DIR}/libfuzzer" -B "${project_dir}"
            "-DCMAKE_CXX_COMPILER=${CLANGXX}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the libFuzzer build failed (${result})")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${project_dir}" --parallel ${JOBS}
    RESULT_VARIABLE result OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the libFuzzer target failed (${result}):\n${build_output}")
endif()

set(work_corpus "${BUILD_DIR}/corpus")
set(artifacts "${BUILD_DIR}/artifacts")
file(REMOVE_RECURSE "${work_corpus}")
file(MAKE_DIRECTORY "${work_corpus}" "${artifacts}")
file(GLOB seeds "${FUZZ_SOURCE_DIR}/corpus/*")
if(seeds)
    file(COPY ${seeds} DESTINATION "${work_corpus}")
endif()

# -timeout is libFuzzer's limit for one input. Inputs are bounded by the
# target's own action budgets to a few seconds under the sanitizers, so the
# limit is only there to turn a hang into a report: it is set far above
# anything a loaded machine makes of those seconds.
message(STATUS "fuzzing for ${SECONDS} s")
execute_process(
    COMMAND "${project_dir}/depgraph_fuzzer"
            -max_total_time=${SECONDS} -timeout=300 -rss_limit_mb=2560 -max_len=4096
            -print_final_stats=1 "-artifact_prefix=${artifacts}/"
            "${work_corpus}" "${FUZZ_SOURCE_DIR}/regressions"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the fuzz target failed (${result}); the input is in ${artifacts}/ "
                        "and replays with ${project_dir}/depgraph_fuzzer <file>")
endif()
