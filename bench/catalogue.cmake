# Catalogue Init against a raw select of the same rows.
halvex_add_bench(bench_catalogue
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatalogueBench.cpp
    LIBS halvex_core halvex_testsupport Qt6::Widgets)
