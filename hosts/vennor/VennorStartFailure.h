#pragma once

// What the Vennor host does when its start cannot go on, as every program does (ReportStartFailure): the
// message goes to standard error and to the log and, in a desktop session, its shown form (in the system's
// language, as every box) to the user through the message presenter; the exit code is 1.
#include "packages/halvex_core/HalvexStartup.h"

#include <QString>

inline bool VennorHasDesktop()
{
    return StartHasDesktop();
}

inline int ReportVennorStartFailure(const QString &Message, const QString &Shown, bool Present)
{
    return ReportStartFailure(Message, Shown, Present);
}
