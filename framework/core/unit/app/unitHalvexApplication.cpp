#include "framework/core/unit/app/unitHalvexApplication.h"

#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitSystem.h"

#include <QPointer>
#include <QWidget>

namespace {
// Guarded: the main window may go before the frames that post to it.
QPointer<QObject> g_mainForm;
} // namespace

THalvexApplication::THalvexApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Every program dates its logs and texts in the system's form; the original changed the user's
    // locale once, here each process sets its own formats.
    SetSystemDateFormat();
}

bool THalvexApplication::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    HalvexGuard(receiver, [&] { result = QApplication::notify(receiver, event); });
    return result;
}

QObject *ApplicationMainForm()
{
    return g_mainForm.data();
}

QWidget *ApplicationMainWidget()
{
    return qobject_cast<QWidget *>(g_mainForm.data());
}

QObject *SetApplicationMainForm(QObject *form)
{
    QObject *previous = g_mainForm.data();
    g_mainForm = form;
    return previous;
}
