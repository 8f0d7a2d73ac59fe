# Backup and restore of the local database against the raw engine calls doing the same copy.
halvex_add_bench(bench_backup
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupBench.cpp
    LIBS halvex_testsupport halvex_core)
