// The owner of the test programs' precompiled headers (tests/support/CMakeLists.txt): nothing of its own.
