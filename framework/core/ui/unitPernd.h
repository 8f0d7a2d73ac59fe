#pragma once

#include "HalvexCoreExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "framework/core/ui/formPerndConsole.h"

// The facade service code drives the online-service console and the password dialog through (the
// global Pernd). The console is made on demand; calls without one do nothing. Every call may come
// from a worker: there it is queued to the main thread, so a worker never touches the windows
// (ShowConsole and PromptForPassword wait for the user and belong to the main thread).
class HALVEX_CORE_EXPORT THalvexServiceCommonUI
{
public:
    THalvexServiceCommonUI();
    ~THalvexServiceCommonUI();
    THalvexServiceCommonUI(const THalvexServiceCommonUI &) = delete;
    THalvexServiceCommonUI &operator=(const THalvexServiceCommonUI &) = delete;

    // Shows the password dialog modally: true with OK, Password then holds the typed text; otherwise
    // Password is empty. The dialog is made once, with the owner of the first call, and keeps its text.
    bool PromptForPassword(QWidget *Owner, QString &Password);

    TPerndConsoleForm *Console() const { return FConsole; }
    void CreateConsole(QWidget *Owner, bool ClearOld);
    // Shows the console modally; its modal result (mrNone without a console).
    int ShowConsole();
    void HideConsole();
    void ConsoleAddInfo(const QString &Text);
    void ConsoleClearInfo();
    void ConsoleShowProgress();
    void ConsoleHideProgress();
    void SetStatus(int Status);
    // The exchange's worker ended: the console can be closed whatever its last status.
    void ConsoleWorkerEnded();
    int GetStatus() const;
    int Status() const { return GetStatus(); }

private:
    // True when the caller is a worker: then Call is queued to the main thread and dropped if the
    // facade goes first.
    template <class Call> bool QueuedFromWorker(Call &&call);
    // Runs Call on the console in the main thread; nothing without a console.
    template <class Call> void OnConsole(Call call);

    QPointer<TPerndConsoleForm> FConsole;
    std::unique_ptr<QObject> FMainThreadContext;
};

extern HALVEX_CORE_EXPORT THalvexServiceCommonUI *Pernd;
