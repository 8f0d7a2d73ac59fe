# DES, the request payload codec and the file digest against OpenSSL and zlib called directly.
halvex_add_bench(bench_codec
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CodecBench.cpp
    LIBS halvex_core OpenSSL::Crypto ZLIB::ZLIB)
