# loginCheck over loopback TLS against plain libcurl POSTs of the same request.
halvex_add_bench(bench_service
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceBench.cpp
    LIBS halvex_testsupport halvex_core CURL::libcurl)
