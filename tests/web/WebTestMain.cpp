#include "support/PrivateRuntimeFolder.h"
#include "support/TestHelp.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Off here only: libQt6WebEngineCore's ~WebContentsAdapter deletes with another size than it allocated.
// Visible and exported (tests/web/CMakeLists.txt): the sanitizer runtime looks it up dynamically.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

// Web-view tests share one application with shared GL contexts (the engine needs them set before
// the application exists). Chromium refuses to run sandboxed as root, and plain ctest does not set
// the variable that turns the sandbox off, so root runs turn it off here.
int main(int argc, char **argv)
{
    if (halvex::test::answerHelp(argc, argv))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    halvex::test::PrivateRuntimeFolder runtime;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
