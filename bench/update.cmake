# Download and MD5 check of a 100 MiB package from nginx on loopback (skipped without it): the loader's
# ranged download and the update engine against curl (and md5sum) on the same server.
halvex_add_bench(bench_update
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateBench.cpp
    LIBS halvex_loader_obj halvex_testsupport halvex_update halvex_core)
