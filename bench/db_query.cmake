# The query layer against the raw SQLCipher C API on the same statements.
halvex_add_bench(bench_db_query
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DbQueryBench.cpp
    LIBS halvex_testsupport halvex_core)
