# Download and MD5 check of a 100 MB package over loopback: the update engine against curl plus md5sum.
halvex_add_bench(bench_update
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateBench.cpp
    LIBS halvex_testsupport halvex_update halvex_core)
