/*
 * Sends every event delivery through HalvexGuard with its receiver; notify reports false when the
 * guarded call doesn't finish.
 */
#include "framework/core/unit/unitHalvexApplication.h"

#include "framework/core/unit/unitHalvexException.h"

THalvexApplication::THalvexApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool THalvexApplication::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    HalvexGuard(receiver, [&] { result = QApplication::notify(receiver, event); });
    return result;
}
