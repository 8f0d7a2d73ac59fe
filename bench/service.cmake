# Calls per second of the request pipeline against the fake platform server, and its codec's share.
halvex_add_bench(bench_service
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceBench.cpp
    LIBS halvex_testsupport halvex_core)
