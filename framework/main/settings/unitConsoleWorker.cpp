/*
 * Runs a piece of work on a background executor while a modal console shows its output. Run
 * creates or clears the console, optionally sets a sending status, starts the work and then shows
 * the console.
 */
#include "framework/main/settings/unitConsoleWorker.h"

#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/formPerndConsole.h"
#include "framework/core/ui/unitPernd.h"
#include "framework/core/unit/app/unitHalvexThreadExecutor.h"

#include <QString>

THalvexConsoleWorker::THalvexConsoleWorker()
    : FConsole(std::make_unique<THalvexServiceCommonUI>()),
      FWorker(std::make_unique<THalvexCommonThreadExecutor>())
{
    // The executor shows no progress of its own; Run shows the console's progress instead.
    FWorker->ShowProgress = false;
}

THalvexConsoleWorker::~THalvexConsoleWorker()
{
    // The work writes through FConsole: it ends first.
    FWorker.reset();
}

TPerndConsoleForm *THalvexConsoleWorker::Console() const
{
    return FConsole->Console();
}

void THalvexConsoleWorker::Run(QWidget *Owner, bool Sending,
                               std::function<void(THalvexServiceCommonUI &)> Work)
{
    FConsole->CreateConsole(Owner, true);
    FConsole->Console()->setWindowTitle(QStringLiteral("测试系统配置"));
    // Set before the work starts, so that its final status is not overwritten.
    if (Sending)
        FConsole->SetStatus(osSending);
    FConsole->ConsoleShowProgress();
    // Work is copied into the handler and gets the console by reference; this must stay valid
    // while the work runs, which the destructor's order ensures.
    FWorker->OnExecute = [this, Work](QObject *) { Work(*FConsole); };
    FWorker->Execute();
    // Shown after Execute has started the work, so the modal console is up while it runs.
    FConsole->ShowConsole();
}
