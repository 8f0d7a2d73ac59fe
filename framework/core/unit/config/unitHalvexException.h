#pragma once

#include "HalvexCoreExport.h"

#include <QByteArray>
#include <QString>
#include <exception>

// The system's exceptions. They carry the system's own (Chinese) texts; an EAbort is silent
// wherever it is caught.

// Base of every exception the system raises with a message.
class HALVEX_CORE_EXPORT EHalvexError : public std::exception
{
public:
    explicit EHalvexError(const QString &message);
    ~EHalvexError() override;

    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // Class name as the exception catcher reports it.
    virtual const char *ClassName() const { return "EHalvexError"; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A silent exception: it ends an operation without any message.
class HALVEX_CORE_EXPORT EAbort : public EHalvexError
{
public:
    EAbort();
    const char *ClassName() const override { return "EAbort"; }
};

// The system's own exception class. Handled: already reported to the user; ErrCode: the
// raiser's code; PreException: the exception that led to this one (may be empty).
class HALVEX_CORE_EXPORT THalvexException : public EHalvexError
{
public:
    explicit THalvexException(const QString &message, int errCode = 0,
                              std::exception_ptr preException = nullptr);
    const char *ClassName() const override { return "THalvexException"; }

    bool Handled = false;
    int ErrCode = 0;
    std::exception_ptr PreException;
};

// Raises a silent EAbort.
[[noreturn]] HALVEX_CORE_EXPORT void Abort();

// ---- The exception catcher and the boundary guard ----

#include <functional>

class QObject;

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
    // Silences an exception completely.
    void gotExceptionNoDlg(const QObject *Sender, const std::exception &E);

    // Asked before anything is done: true while the main window is being destroyed.
    static void SetMainFormDestroyingQuery(std::function<bool()> query);
    // Whether a debugger is attached; the default reads TracerPid of /proc/self/status.
    static void SetDebuggerQuery(std::function<bool()> query);
};

// The package's one catcher: set by halvex_core_initialize, null outside it.
extern HALVEX_CORE_EXPORT TCatchersMit *CatchersMit;

// Free handlers of the same shape that do nothing.
HALVEX_CORE_EXPORT void GotException(const QObject *Sender, const std::exception &E);
HALVEX_CORE_EXPORT void GotExceptionNoDlg(const QObject *Sender, const std::exception &E);

// Logs an exception that a routine turns into a return value (false, empty, a status), as a warning
// through the platform log hook: "<Where> failed: <message>". An EAbort is silent. Exception texts of
// the core carry no secrets; callers never put one into Where.
HALVEX_CORE_EXPORT void LogCaughtException(const QString &Where, const std::exception &E) noexcept;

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
