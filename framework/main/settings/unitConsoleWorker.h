#pragma once

#include "framework/main/HalvexMainExport.h"

#include <functional>
#include <memory>

class QWidget;
class THalvexCommonThreadExecutor;
class THalvexServiceCommonUI;
class TPerndConsoleForm;

// A worker that writes to an online-service console of its own; the console (owned by the window
// that runs the test) shows modally while the worker runs. The worker ends before the console goes.
class HALVEX_MAIN_EXPORT THalvexConsoleWorker
{
public:
    THalvexConsoleWorker();
    ~THalvexConsoleWorker();
    THalvexConsoleWorker(const THalvexConsoleWorker &) = delete;
    THalvexConsoleWorker &operator=(const THalvexConsoleWorker &) = delete;

    // Makes the console on first use (owned by Owner) or clears it, starts Work in the worker and
    // shows the console modally ("测试系统配置"); Sending sets its status first.
    void Run(QWidget *Owner, bool Sending, std::function<void(THalvexServiceCommonUI &)> Work);
    TPerndConsoleForm *Console() const;

private:
    std::unique_ptr<THalvexServiceCommonUI> FConsole;
    std::unique_ptr<THalvexCommonThreadExecutor> FWorker;
};
