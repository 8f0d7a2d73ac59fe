# DES throughput against OpenSSL's, and the request payload codec in documents per second.
halvex_add_bench(bench_codec
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CodecBench.cpp
    LIBS halvex_core OpenSSL::Crypto)
