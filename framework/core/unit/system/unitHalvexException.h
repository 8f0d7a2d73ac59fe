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

// The text of an exception: the system's own message, else what() read as UTF-8.
HALVEX_CORE_EXPORT QString ExceptionMessage(const std::exception &E);

// Logs an exception that a routine turns into a return value (false, empty, a status), as a warning
// through the platform log hook: "<Where> failed: <message>". An EAbort is silent. Exception texts of
// the core carry no secrets; callers never put one into Where.
HALVEX_CORE_EXPORT void LogCaughtException(const QString &Where, const std::exception &E) noexcept;
