halvex_add_bench(bench_xml_bounds
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml/XmlBoundsBench.cpp
    LIBS halvex_core)
