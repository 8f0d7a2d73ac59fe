halvex_add_bench(bench_xml_bounds
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml/XmlBoundsBench.cpp
    LIBS halvex_core)

halvex_add_bench(bench_xml_build
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml/XmlBuildBench.cpp
    LIBS halvex_core LibXml2::LibXml2)
