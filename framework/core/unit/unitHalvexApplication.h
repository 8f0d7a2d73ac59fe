#pragma once

#include "HalvexCoreExport.h"

#include <QApplication>

// The application object of the hosts. Its event delivery is the last backstop of the exception
// rules: an exception that a slot or handler let through (they should use HalvexGuard) stops
// here and goes to the exception catcher instead of unwinding through Qt.
class HALVEX_CORE_EXPORT THalvexApplication : public QApplication
{
public:
    THalvexApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
