halvex_add_bench(bench_ini
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini/IniListBench.cpp
    LIBS halvex_platform)
