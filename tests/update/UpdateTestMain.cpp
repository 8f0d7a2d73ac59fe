#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"

#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"

#include <QApplication>
#include <gtest/gtest.h>

// One application object and both packages for the whole run, started and ended in link order.
int main(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("halvex_update"), halvex_update_initialize, halvex_update_finalize);
    if (!startup.Start())
        return 1;
    return RUN_ALL_TESTS();
}
