# Shared build settings and small helpers of the Halvex tree.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(HALVEX_CCACHE ccache)
if(HALVEX_CCACHE)
    # Precompiled headers need this sloppiness or ccache never hits.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${HALVEX_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${HALVEX_CCACHE})
endif()

add_compile_options(-Wall -Wextra)

option(HALVEX_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
if(HALVEX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Every program gets a version sidecar "<program>.verinfo" beside it: the stand-in of the
# Windows version resource (block 080403A8, value FileVersion).
function(halvex_write_verinfo target)
    set(_file "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${target}>.verinfo")
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/verinfo/${target}.verinfo"
        CONTENT "[080403A8]\nFileVersion=${HALVEX_VERSION}\nProductVersion=${HALVEX_VERSION}\nProductName=Halvex\nInternalName=${target}\n")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_BINARY_DIR}/verinfo/${target}.verinfo" "${_file}"
        VERBATIM)
endfunction()

# Every test writes the system's logs into build/test-logs (never beside the programs in bin/), also under a
# plain ctest; scripts/test names the same folder. Its home folder is build/test-home (emptied when the suite
# begins), never the user's: the web engine keeps its certificate store there.
set(HALVEX_TEST_LOG_DIR ${CMAKE_BINARY_DIR}/test-logs)
set(HALVEX_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${HALVEX_TEST_LOG_DIR} ${HALVEX_TEST_HOME})
set(HALVEX_TEST_ENVIRONMENT_MODIFICATION "HALVEX_LOG_DIR=set:${HALVEX_TEST_LOG_DIR}" "HOME=set:${HALVEX_TEST_HOME}")

# The log and home folders for tests added with add_test (a GoogleTest program's tests get them from
# halvex_discover_tests), and the check around them that the run leaves nothing behind
# (tests/scripts/suite-leaves-nothing.sh). tests/scripts/suite-properties.py fails on a test without them.
function(halvex_test_environment)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${HALVEX_TEST_ENVIRONMENT_MODIFICATION}"
                                            FIXTURES_REQUIRED halvex_suite)
endfunction()

# Registers the tests of a GoogleTest program, listed at test time, with the suite's environment: the offscreen
# platform, the log and home folders, the fixture around the suite, its LABELS and further single-valued
# PROPERTIES (name value ...). The properties are set after the listing, on the list of tests it leaves:
# gtest_discover_tests hands its PROPERTIES on as one flat list, so a value with two items (two labels) shifted
# every name and value after it, and those tests ran without the environment.
function(halvex_discover_tests target)
    cmake_parse_arguments(D "" "" "LABELS;PROPERTIES" ${ARGN})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST halvex_tests_${target})
    set(_properties "LABELS [==[${D_LABELS}]==] ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen]==]")
    string(APPEND _properties " ENVIRONMENT_MODIFICATION [==[${HALVEX_TEST_ENVIRONMENT_MODIFICATION}]==]")
    string(APPEND _properties " FIXTURES_REQUIRED halvex_suite")
    foreach(_item IN LISTS D_PROPERTIES)
        string(APPEND _properties " [==[${_item}]==]")
    endforeach()
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${_file} "if(halvex_tests_${target})\n"
                        "  set_tests_properties(\${halvex_tests_${target}} PROPERTIES ${_properties})\n"
                        "endif()\n")
    # Included by CTest after the listing's own file (gtest_discover_tests added that one first).
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# A GoogleTest executable of one area. Its tests are listed at test time (halvex_discover_tests).
function(halvex_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock halvex_test_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(halvex_testsupport IN_LIST T_LIBS)
        halvex_test_headers(${name})
    endif()
    halvex_discover_tests(${name} LABELS ${T_LABELS})
endfunction()

# A test program that links halvex_testsupport takes the test programs' precompiled headers (GoogleTest, Qt, the
# standard library; tests/support): one compile for all of them, which share its flags (-O0, -fPIC).
function(halvex_test_headers target)
    target_precompile_headers(${target} REUSE_FROM halvex_test_headers)
    # A test target's moc file is empty (its sources include their own .moc): loading the headers cost it a second.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The Qt and standard headers that most sources of the widget packages include, compiled once per target: in those
# packages the headers are most of a file's compile time.
function(halvex_widget_headers target)
    target_precompile_headers(${target} PRIVATE
        <QString> <QStringList> <QPointer> <QWidget> <QLabel> <QPushButton> <QLineEdit> <QCheckBox> <QComboBox>
        <QVBoxLayout> <QHBoxLayout> <QApplication> <QTimer> <QFileInfo> <QTabWidget> <QMenu>
        <algorithm> <functional> <memory> <vector>)
endfunction()
