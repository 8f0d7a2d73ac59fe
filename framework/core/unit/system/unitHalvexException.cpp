#include "framework/core/unit/system/unitHalvexException.h"

#include "platform/PlatformLog.h"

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

QString ExceptionMessage(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const EHalvexError *>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

void LogCaughtException(const QString &Where, const std::exception &E) noexcept
{
    if (dynamic_cast<const EAbort *>(&E))
        return;
    try {
        halvex::platform::logMessage(
            halvex::platform::LogLevel::Warning,
            (Where + QStringLiteral(" failed: ") + ExceptionMessage(E)).toStdString());
    } catch (...) {
        // Logging must not turn a handled failure into a new one.
    }
}
