halvex_add_bench(bench_config
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/config/ConfigBench.cpp
    LIBS halvex_core halvex_testsupport)
