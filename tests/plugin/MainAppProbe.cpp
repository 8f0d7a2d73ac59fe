// A program with the core compiled in (as the loader has it): tries to load the package named on
// its command line from the root named there. Prints "loaded" or "refused: <message>", then
// whether the package's frame class is registered.

#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (argc != 3) {
        std::fprintf(help ? stdout : stderr, "usage: %s <root> <package>\n", argv[0]);
        return help ? 0 : 2;
    }
    QCoreApplication app(argc, argv);
    THalvexGlobals globals(QString::fromLocal8Bit(argv[1]));
    HalvexGlobals = &globals;
    int rc = 0;
    try {
        LoadPackage(QString::fromLocal8Bit(argv[2]));
        std::printf("loaded\n");
    } catch (const EPackageError &e) {
        std::printf("refused: %s\n", e.what());
        rc = 3;
    }
    std::printf("main application: %d, frame class: %d\n", IsMainApplication() ? 1 : 0,
                HalvexClasses().IsRegistered(QStringLiteral("TTestPackageFrame")) ? 1 : 0);
    HalvexGlobals = nullptr;
    return rc;
}
