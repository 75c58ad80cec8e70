# libFuzzer targets for the readers of outside input.
#
# Included from the top CMakeLists.txt when ZINTARO_FUZZ is ON (clang only):
# every library that links zintaro_sanitizers is instrumented for coverage
# and built with ASan and UBSan, and zintaro_add_fuzzer() adds a target and
# its test.
#
# The same file runs as a script (cmake -P) to run one target in its test.

if(CMAKE_SCRIPT_MODE_FILE)
    # -DFUZZER=binary -DSEEDS=folder -DWORK=folder -DRUNS=N -DTIMEOUT=seconds
    # The inputs the run finds go into WORK, emptied first, never into the
    # seed corpus in the tree: every run starts from the same corpus and, with
    # a fixed seed, mutates the same way.
    file(REMOVE_RECURSE ${WORK})
    file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/findings)
    # libFuzzer reports each new input found: the log stays in WORK, and the
    # test prints its summary, or its end when something was found.
    execute_process(
        COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -timeout=${TIMEOUT} -rss_limit_mb=2048
            -print_final_stats=1 -artifact_prefix=${WORK}/findings/ ${WORK}/corpus ${SEEDS}
        OUTPUT_FILE ${WORK}/log ERROR_FILE ${WORK}/log
        RESULT_VARIABLE status)
    file(READ ${WORK}/log log)
    if(NOT status EQUAL 0)
        string(LENGTH "${log}" length)
        set(from 0)
        if(length GREATER 8000)
            math(EXPR from "${length} - 8000")
        endif()
        string(SUBSTRING "${log}" ${from} -1 end)
        file(GLOB findings ${WORK}/findings/*)
        message("...\n${end}")
        message(FATAL_ERROR "${FUZZER} failed (${status}); the input that shows it: ${findings}; "
            "the whole log: ${WORK}/log")
    endif()
    string(REGEX MATCHALL "(Done|stat::)[^\n]*" summary "${log}")
    string(JOIN "\n" summary ${summary})
    message(STATUS "${summary}")
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZINTARO_FUZZ needs clang (libFuzzer): configure with the fuzz preset")
endif()

set(zintaro_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(zintaro_sanitizers INTERFACE -fsanitize=fuzzer-no-link ${zintaro_fuzz_flags})
target_link_options(zintaro_sanitizers INTERFACE -fsanitize=address,undefined)

# Every fuzz target, for the build preset.
add_custom_target(zintaro_fuzzers)

# zintaro_add_fuzzer(NAME SOURCES file... LIBRARIES lib... CORPUS dir
#                    [RUNS N] [TIMEOUT seconds])
# The test fuzz.NAME runs the target over CORPUS (plain files, one input each)
# and then up to RUNS inputs in all (default 100000) with seed 1; an input
# that takes longer than TIMEOUT seconds (default 25) counts as a finding.
# Any finding fails the test and is kept under the build folder.
function(zintaro_add_fuzzer name)
    cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "CORPUS;RUNS;TIMEOUT" "SOURCES;LIBRARIES")
    if(NOT fuzz_SOURCES OR NOT fuzz_CORPUS)
        message(FATAL_ERROR "zintaro_add_fuzzer(${name}): SOURCES and CORPUS are needed")
    endif()
    if(NOT fuzz_RUNS)
        set(fuzz_RUNS 100000)
    endif()
    if(NOT fuzz_TIMEOUT)
        set(fuzz_TIMEOUT 25)
    endif()
    cmake_path(ABSOLUTE_PATH fuzz_CORPUS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})

    add_executable(${name} ${fuzz_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${zintaro_fuzz_flags})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${zintaro_fuzz_flags})
    target_link_libraries(${name} PRIVATE ${fuzz_LIBRARIES} zintaro_warnings)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport)
    add_dependencies(zintaro_fuzzers ${name})

    add_test(NAME fuzz.${name}
        COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEEDS=${fuzz_CORPUS}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}.run -DRUNS=${fuzz_RUNS} -DTIMEOUT=${fuzz_TIMEOUT}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
endfunction()
