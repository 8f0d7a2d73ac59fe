#pragma once

// What the Vennor host does when its start cannot go on: the message goes to standard error and to the
// log and, in a desktop session, its shown form (in the system's language, as every box) to the user
// through the message presenter; the exit code is 1.
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexException.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "platform/PlatformLog.h"

#include <QGuiApplication>

#include <cstdio>
#include <syslog.h>

// A session where a message box reaches someone: not the offscreen or minimal platform of tests and
// unattended runs, where a modal box would wait for ever.
inline bool VennorHasDesktop()
{
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

// To the log when the deployment settings (its key) are loaded, else to the platform's own log.
inline void LogVennorStartLine(const QString &Line)
{
    if (HalvexDeploymentLoaded())
        halvex::platform::logMessage(halvex::platform::LogLevel::Error, Line.toStdString());
    else
        ::syslog(LOG_USER | LOG_ERR, "%s", Line.toUtf8().constData());
}

inline int ReportVennorStartFailure(const QString &Message, const QString &Shown, bool Present)
{
    const QString line = QStringLiteral("Vennor: ") + Message;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // The product packages load before the deployment settings, whose log key the log needs: read them
    // here; when they cannot be read, that is said too, beside the line.
    if (!HalvexDeploymentLoaded() && HalvexGlobals) {
        try {
            LoadHalvexDeployment(HalvexDeploymentPath(HalvexGlobals->RootPath));
        } catch (const std::exception &e) {
            const QString unread =
                QStringLiteral("Vennor: the deployment settings cannot be read: ") + ExceptionMessage(e);
            std::fprintf(stderr, "%s\n", unread.toLocal8Bit().constData());
            LogVennorStartLine(unread);
        }
    }
    LogVennorStartLine(line);
    if (Present)
        PresentMessage(TMessageKind::Error, QStringLiteral("Vennor"),
                       QStringLiteral("程序无法启动：") + Shown, mbsOK, nullptr);
    return 1;
}
