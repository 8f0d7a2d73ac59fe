/*
 * Every console call made on a worker thread is wrapped in a lambda. The lambda is posted to a
 * QObject that lives on the application's thread, and the same method runs again there. On that
 * thread the call acts on the console form at once. The console is held in a QPointer, so a form
 * its owner has deleted reads as null, and later calls then skip it or make a new one.
 */
#include "framework/core/ui/unitPernd.h"

#include "framework/core/ui/dlgPerndGetPassword.h"
#include "framework/core/ui/formPerndConsole.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QThread>
#include <QWidget>

THalvexServiceCommonUI *Pernd = nullptr;

// The context object is moved to the application's thread so that queued calls run there. Without
// a QCoreApplication it stays on the thread that built the facade.
THalvexServiceCommonUI::THalvexServiceCommonUI() : FMainThreadContext(std::make_unique<QObject>())
{
    if (QCoreApplication *app = QCoreApplication::instance())
        FMainThreadContext->moveToThread(app->thread());
}

template <class Call> bool THalvexServiceCommonUI::QueuedFromWorker(Call &&call)
{
    // This compares against the context object's thread, not a fixed main thread. So a caller on
    // the context's own thread runs directly and gets false.
    if (QThread::currentThread() == FMainThreadContext->thread())
        return false;
    QMetaObject::invokeMethod(FMainThreadContext.get(), std::forward<Call>(call), Qt::QueuedConnection);
    return true;
}

THalvexServiceCommonUI::~THalvexServiceCommonUI()
{
    // The console belongs to its owner; one without owner goes with the facade.
    if (FConsole && !FConsole->parent())
        FConsole->deleteLater();
}

bool THalvexServiceCommonUI::PromptForPassword(QWidget *Owner, QString &Password)
{
    if (!PerndGetPasswordDialog) {
        PerndGetPasswordDialog = new TPerndGetPasswordDialog(Owner);
        PerndGetPasswordDialog->afterConstruction();
    }
    const bool ok = PerndGetPasswordDialog->ShowModal() == mrOk;
    Password = ok ? PerndGetPasswordDialog->Password() : QString();
    return ok;
}

void THalvexServiceCommonUI::CreateConsole(QWidget *Owner, bool ClearOld)
{
    // The owner is captured as a QPointer. If the widget is deleted before the queued call runs,
    // the console is made without an owner instead of with a dangling pointer.
    if (QueuedFromWorker(
            [this, owner = QPointer<QWidget>(Owner), ClearOld] { CreateConsole(owner, ClearOld); }))
        return;
    // A console that already exists is reused, and the Owner of later calls is ignored. ClearOld
    // only empties its text.
    if (!FConsole) {
        FConsole = new TPerndConsoleForm(Owner);
        FConsole->afterConstruction();
    } else if (ClearOld) {
        FConsole->ClearInfo();
    }
}

int THalvexServiceCommonUI::ShowConsole()
{
    // This is not routed through QueuedFromWorker. It runs the modal loop on whatever thread calls
    // it.
    return FConsole ? FConsole->ShowModal() : mrNone;
}

template <class Call> void THalvexServiceCommonUI::OnConsole(Call call)
{
    // The call is copied into the posted lambda. FConsole is tested when the call runs on the
    // context thread, not when it is posted.
    if (QueuedFromWorker([this, call] { OnConsole(call); }))
        return;
    if (FConsole)
        call(*FConsole);
}

void THalvexServiceCommonUI::ConsoleAddInfo(const QString &Text)
{
    // Text is captured by value, so the worker's string may go away before the queued call runs.
    OnConsole([Text](TPerndConsoleForm &console) { console.AddInfo(Text); });
}

void THalvexServiceCommonUI::ConsoleClearInfo()
{
    OnConsole([](TPerndConsoleForm &console) { console.ClearInfo(); });
}

void THalvexServiceCommonUI::ConsoleShowProgress()
{
    OnConsole([](TPerndConsoleForm &console) { console.ShowProgress(); });
}

void THalvexServiceCommonUI::ConsoleHideProgress()
{
    OnConsole([](TPerndConsoleForm &console) { console.HideProgress(); });
}

void THalvexServiceCommonUI::SetStatus(int Status)
{
    OnConsole([Status](TPerndConsoleForm &console) { console.SetStatus(Status); });
}

void THalvexServiceCommonUI::ConsoleWorkerEnded()
{
    OnConsole([](TPerndConsoleForm &console) { console.WorkerEnded(); });
}

void THalvexServiceCommonUI::HideConsole()
{
    OnConsole([](TPerndConsoleForm &console) {
        console.hide();
        console.Close();
    });
}

int THalvexServiceCommonUI::GetStatus() const
{
    // Without a console the status reads osInit.
    return FConsole ? FConsole->Status() : osInit;
}
