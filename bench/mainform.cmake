halvex_add_bench(bench_mainform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainFormBench.cpp
    LIBS halvex_main halvex_core halvex_testsupport Qt6::Widgets)

add_executable(bench_minimal_widgets ${CMAKE_CURRENT_LIST_DIR}/MinimalWidgets.cpp)
target_compile_definitions(bench_minimal_widgets PRIVATE SQLITE_HAS_CODEC)
target_link_libraries(bench_minimal_widgets PRIVATE Qt6::Widgets PkgConfig::SQLCIPHER)
add_executable(bench_login_window ${CMAKE_CURRENT_LIST_DIR}/LoginWindow.cpp)
target_compile_definitions(bench_login_window PRIVATE SQLITE_HAS_CODEC)
target_link_libraries(bench_login_window PRIVATE Qt6::Widgets PkgConfig::SQLCIPHER)
halvex_add_bench(bench_start
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartBench.cpp
    LIBS halvex_testsupport Qt6::Core PkgConfig::SQLCIPHER)
target_compile_definitions(bench_start PRIVATE HALVEX_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    HALVEX_BUILD_DIR="${CMAKE_BINARY_DIR}" HALVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# What scripts/layout-root copies or runs.
add_dependencies(bench_start Halvex HalvexLoader Vennor Merrow Lantor halvex_web halvex_sound
    halvex_automation_rt halvexdb halvex_skinseed
    bench_minimal_widgets bench_login_window)
