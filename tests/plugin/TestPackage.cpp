// A runtime package for the tests: registers a frame class when it loads, and a marker class from
// its start-up export.

#include "framework/core/ui/frameHalvexCustom.h"
#include "framework/core/unit/app/unitHalvexClasses.h"

class TTestPackageFrame : public THalvexCustomFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestPackageFrame(QWidget *AOwner = nullptr) : THalvexCustomFrame(AOwner) {}
};

class TTestPackageStarted : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestPackageStarted(QObject *parent = nullptr) : QObject(parent) {}
};

namespace {
THalvexClassRegistrar<TTestPackageFrame> g_registerFrame("TTestPackageFrame");
}

extern "C" __attribute__((visibility("default"))) void halvex_testpackage_initialize()
{
    RegisterHalvexClass<TTestPackageStarted>(QStringLiteral("TTestPackageStarted"));
}

#include "TestPackage.moc"
