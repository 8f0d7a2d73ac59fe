# Fuzz targets. Each is one source with LLVMFuzzerTestOneInput and a seed corpus folder. In the
# normal build a replay main runs the corpus once as a CTest test; with -DHALVEX_FUZZ=ON (clang
# only) the targets are libFuzzer fuzzers with AddressSanitizer and UBSan, and the whole tree is
# instrumented for coverage. scripts/fuzz builds and runs them.

option(HALVEX_FUZZ "Build the fuzz targets as libFuzzer fuzzers (clang only)" OFF)
if(HALVEX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "HALVEX_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

set(HALVEX_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/../fuzz/FuzzReplayMain.cpp)
add_custom_target(halvex_fuzz_targets)

# halvex_add_fuzz_target(<name> <source> <corpus folder>): the program fuzz_<name>, its replay test
# "fuzz_replay_<name>" in the normal build, and a line for scripts/fuzz in <build>/fuzz/targets/.
function(halvex_add_fuzz_target name source corpus_dir)
    get_filename_component(_corpus "${corpus_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(_exe fuzz_${name})
    if(HALVEX_FUZZ)
        add_executable(${_exe} ${source})
        target_link_options(${_exe} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${_exe} ${source} ${HALVEX_FUZZ_REPLAY_MAIN})
        add_test(NAME fuzz_replay_${name} COMMAND ${_exe} ${_corpus})
        set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS unit ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        halvex_test_environment(fuzz_replay_${name})
    endif()
    target_link_libraries(${_exe} PRIVATE halvex_core)
    target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/framework/core)
    add_dependencies(halvex_fuzz_targets ${_exe})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets/${name} CONTENT "$<TARGET_FILE:${_exe}>\n${_corpus}\n")
endfunction()
