#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one application object for the whole run, on the offscreen platform
// unless the caller chose another (xvfb-run for a person's screenshots).
int main(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Halvex 测试"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
