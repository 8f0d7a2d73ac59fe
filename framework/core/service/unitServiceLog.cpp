/*
 * Forwards the service units' log text either to the shared diagnostic log writer or to the
 * exception log.
 */
#include "framework/core/service/unitServiceLog.h"

#include "framework/core/unit/config/unitHalvexLog.h"
#include "framework/core/unit/system/unitSystem.h"

void ServiceLogRecord(const QString &Module, const QString &Method, const QString &Text)
{
    // Without a log helper, the record is dropped.
    if (HalvexLogHelper)
        HalvexLogHelper->WriteLog(Module, Method, Text, QStringLiteral("SYSTEM"), 10);
}

void ServiceExceptionLog(const QString &Text)
{
    ExceptionLog(Text);
}
