#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/app/unitExceptionCatcher.h"

#include <QApplication>

// The application object of the hosts. Its event delivery is the last backstop of the exception
// rules: an exception that a slot or handler let through (they should use HalvexGuard) stops
// here and goes to the exception catcher instead of unwinding through Qt. A start with no display and no
// chosen platform (QT_QPA_PLATFORM, -platform) ends with 1 and says so, before Qt would abort.
class HALVEX_CORE_EXPORT THalvexApplication : public QApplication
{
public:
    THalvexApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The application's main window (the original's main form), set by the main window when it
// exists; null before and after. Frames post their requests to its handle. A QObject, so that a
// program or test without that window can receive them (THalvexMessageReceiver). Main thread only.
HALVEX_CORE_EXPORT QObject *ApplicationMainForm();
// The same when it is a widget (to own boxes and windows), else null.
HALVEX_CORE_EXPORT QWidget *ApplicationMainWidget();
// Replaces it and returns the previous one.
HALVEX_CORE_EXPORT QObject *SetApplicationMainForm(QObject *form);
