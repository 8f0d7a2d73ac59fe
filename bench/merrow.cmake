# The sealing library against raw DES-ECB in memory (own and OpenSSL's).
halvex_add_bench(bench_merrow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MerrowBench.cpp
    LIBS merrow_obj OpenSSL::Crypto)
