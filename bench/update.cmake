# Download and MD5 check of a 100 MB package over loopback: the update engine against curl plus md5sum,
# and the loader's ranged download against curl with the same ranges.
halvex_add_bench(bench_update
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateBench.cpp
    LIBS halvex_loader_obj halvex_testsupport halvex_update halvex_core)
