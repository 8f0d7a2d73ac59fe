/*
 * Runs the plugin tests: returns early if answerHelp handles the arguments, defaults Qt to the
 * offscreen platform, and keeps a private runtime folder and QApplication alive while every test
 * runs.
 */
#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
