#pragma once

#include "HalvexCoreExport.h"
#include "framework/core/unit/system/unitHalvexException.h"

#include <functional>

class QObject;

// The exception catcher and the boundary guard: above the log and the presenter, which it uses.

// The application-wide handler of exceptions no code of the system caught: it logs them to the
// diagnostic log and shows one generic error box through the message presenter.
class HALVEX_CORE_EXPORT TCatchersMit
{
public:
    // Logs "系统捕获错误:[" + Sender's class name + "]" + message (module "*", category
    // "SYSTEM", level 0) and shows the generic box "错误信息" (under a debugger the box
    // "异常信息" with the message). Nothing while the main window is being destroyed; an
    // EAbort is silent; the page control's known harmless error is logged but not shown.
    void gotException(const QObject *Sender, const std::exception &E);
    // Shows nothing: the exception only goes to the log (an EAbort not even there).
    void gotExceptionNoDlg(const QObject *Sender, const std::exception &E);

    // Asked before anything is done: true while the main window is being destroyed.
    static void SetMainFormDestroyingQuery(std::function<bool()> query);
    // Whether a debugger is attached; the default reads TracerPid of /proc/self/status.
    static void SetDebuggerQuery(std::function<bool()> query);
};

// The package's one catcher: set by halvex_core_initialize, null outside it.
extern HALVEX_CORE_EXPORT TCatchersMit *CatchersMit;

// Free handlers of the same shape: GotException does nothing, GotExceptionNoDlg logs like the
// catcher's.
HALVEX_CORE_EXPORT void GotException(const QObject *Sender, const std::exception &E);
HALVEX_CORE_EXPORT void GotExceptionNoDlg(const QObject *Sender, const std::exception &E);

// Hands an exception caught at a boundary (a slot, an event handler, a form's or the executor's
// entry) to CatchersMit: an EAbort ends silently, anything else is reported. Never throws.
HALVEX_CORE_EXPORT void HandleBoundaryException(const QObject *sender, std::exception_ptr error) noexcept;

// Runs body and keeps every exception from unwinding into Qt: false when it raised (and the
// exception went to the catcher). Wrap slots and handlers that can throw:
//   connect(button, &QPushButton::clicked, this, [this] { HalvexGuard(this, [&] { save(); }); });
template <class Body> bool HalvexGuard(const QObject *sender, Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        HandleBoundaryException(sender, std::current_exception());
        return false;
    }
}
