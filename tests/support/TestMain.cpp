#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"

#include <gtest/gtest.h>

// The main of test programs that need nothing before their tests (in place of gtest_main, which would
// run every test for -h).
int main(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    halvex::test::PrivateRuntimeFolder runtime;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
