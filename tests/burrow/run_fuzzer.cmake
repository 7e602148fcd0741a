# Builds src/burrow on its own with clang's libFuzzer, address and
# undefined-behaviour sanitizers, then runs the frame fuzzer for a fixed
# number of runs from the golden seeds. Deterministic: fixed seed and runs.
#   -DSOURCE_DIR=src/burrow -DBUILD_DIR=... -DCXX=clang++-14 -DRUNS=N
#   [-DLAUNCHER=ccache] [-DJOBS=2]
if(NOT JOBS)
  set(JOBS 2)
endif()
set(flags "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link")
set(configure ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G Ninja
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DBURROW_BUILD_FUZZER=ON "-DCMAKE_CXX_FLAGS=${flags}")
if(LAUNCHER)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(COMMAND ${configure} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --target burrow_fuzz_frames -j ${JOBS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzzer failed: ${rc}")
endif()

# New inputs go to a scratch corpus, never into the seeds in the source tree.
set(corpus "${BUILD_DIR}/corpus")
file(REMOVE_RECURSE "${corpus}")
file(MAKE_DIRECTORY "${corpus}")
execute_process(COMMAND "${BUILD_DIR}/burrow_fuzz_frames" -seed=1 -runs=${RUNS} -max_len=4096
                        -print_final_stats=1 "${corpus}" "${SOURCE_DIR}/fuzz/seeds"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${rc}); the input is in the output above")
endif()
