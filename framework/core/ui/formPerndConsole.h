#pragma once

#include "framework/core/service/unitHalvexBaseService.h"
#include "framework/core/ui/formHalvexTool.h"

class QPlainTextEdit;
class QPushButton;
class THalvexBusyAnimation;

// The online-service console "在线服务连接": one line per step of an exchange, an animation while it
// waits, and no closing while a request is under way (status 1, 2, 5 or 7) unless its worker ended.
class HALVEX_CORE_EXPORT TPerndConsoleForm : public THalvexToolForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPerndConsoleForm(QWidget *AOwner = nullptr);

    // The line, animation and closing of each status (the console's table).
    struct TStatusRow
    {
        THalvexServiceStatus Status;
        const char *Line;
        bool Busy; // animation shown, closing refused
    };
    static const TStatusRow &StatusRow(int Status);

    void AddInfo(const QString &Text);
    void ClearInfo();
    void ShowProgress();
    void HideProgress();
    int Status() const { return FStatus; }
    void SetStatus(int Status);
    // The exchange's worker ended: the console may be closed whatever the last status was.
    void WorkerEnded();
    bool CanClose() const;

    QPlainTextEdit *memoInfo = nullptr;
    THalvexBusyAnimation *gifLoader = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    bool CloseQuery() override { return CanClose(); }

private:
    int FStatus = osInit;
    bool FWorkerEnded = false;
};
