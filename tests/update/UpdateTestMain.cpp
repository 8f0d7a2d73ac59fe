#include "packages/halvex_core/HalvexCorePackage.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"

#include <QApplication>
#include <gtest/gtest.h>

// One application object and both packages for the whole run, started and ended in link order.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    halvex_core_initialize();
    halvex_update_initialize();
    const int result = RUN_ALL_TESTS();
    halvex_update_finalize();
    halvex_core_finalize();
    return result;
}
