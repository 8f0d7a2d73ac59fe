#pragma once

// What every host program does around its own start: the packages it links (the browser package opened
// when the first browser is made), started in link order
// and stopped in the reverse order, the skinned message boxes from then on, and its run, whose
// escaping error is written out and shown.
#include "framework/core/ui/unitBrowserPackageStub.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_main/HalvexMainPackage.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"
#include "products/tresk/ui/formTreskShow.h"

#include <cstdio>
#include <exception>

inline int RunHostProgram(THalvexApplication &app, int (*run)(THalvexApplication &, THalvexStartup &))
{
    IHalvexMessagePresenter *previous = nullptr;
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("halvex_update"), halvex_update_initialize, halvex_update_finalize)
        .AddPackage(QStringLiteral("halvex_web on first use"), InstallBrowserPackageStub,
                    RemoveBrowserPackageStub)
        .AddPackage(QStringLiteral("halvex_main"), halvex_main_initialize, halvex_main_finalize)
        .AddStep(
            QStringLiteral("message presenter"),
            [&previous] { previous = SetMessagePresenter(&TreskShowPresenter()); },
            [&previous] { SetMessagePresenter(previous); });
    if (!startup.Start())
        return 1;
    // The skin settings are read by now; the tray and every window take this icon.
    ApplyApplicationIcon();
    int rc = 1;
    try {
        rc = run(app, startup);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        ShowError(QString::fromUtf8(e.what()));
    }
    // A run that asked for it ends here (once its single-instance channel has gone with the run).
    if (startup.QuickEndRequested())
        startup.EndNow(rc);
    startup.Stop();
    return rc;
}
