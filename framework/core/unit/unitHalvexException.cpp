/*
 * Defines the error types' constructors: EHalvexError stores its message and a UTF-8 copy, EAbort
 * uses a fixed text, and Abort throws EAbort.
 */
#include "framework/core/unit/unitHalvexException.h"

EHalvexError::EHalvexError(const QString &message) : m_message(message), m_utf8(message.toUtf8()) {}

EHalvexError::~EHalvexError() = default;

EAbort::EAbort() : EHalvexError(QStringLiteral("Operation aborted")) {}

THalvexException::THalvexException(const QString &message, int errCode, std::exception_ptr preException)
    : EHalvexError(message), ErrCode(errCode), PreException(std::move(preException))
{
}

void Abort()
{
    throw EAbort();
}
