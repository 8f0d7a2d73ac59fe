#pragma once

namespace halvex::test {

// A test program asked for help (--help or -h anywhere on its command line) prints its usage and Google
// Test's options and returns true; its main then ends with 0 before it makes an application, a folder or
// a test. Google Test alone would run every test for -h.
bool answerHelp(int argc, char **argv);

} // namespace halvex::test
