/*
 * Answers -h or --help: it prints a usage line with the program's base name, has Google Test list
 * its options, and returns true so the caller exits.
 */
#include "support/TestHelp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace halvex::test {

bool answerHelp(int argc, char **argv)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i)
        asked = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    if (!asked)
        return false;
    const std::string program = argc > 0 ? argv[0] : "test";
    // Without a slash, rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::printf("usage: %s [Google Test options]\n\n", program.substr(program.rfind('/') + 1).c_str());
    std::fflush(stdout);
    // Google Test prints its options for --help and then runs nothing.
    std::string self = program, help = "--help";
    char *helpArgv[] = {self.data(), help.data(), nullptr};
    int helpArgc = 2;
    ::testing::InitGoogleTest(&helpArgc, helpArgv);
    return true;
}

} // namespace halvex::test
