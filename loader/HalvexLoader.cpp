// The loader: opens the local database, installs what was downloaded (or checks for news first),
// runs the pending database script, starts the main program and ends. "RESET" restarts the
// running main program without arguments. The core and update units are compiled in; no package
// library is loaded, and messages use the plain presenter. Own option autoupdate=True installs
// what the check finds without asking and writes the messages to standard error instead of
// showing them (unattended starts and the end-to-end test).
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/ui/unitHalvexTray.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitPresenter.h"
#include "framework/core/unit/system/unitSystem.h"
#include "loader/formHalvexLoader.h"
#include "loader/unitHalvexLoaderEngineVariant.h"
#include "packages/halvex_core/HalvexCorePackage.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"
#include "products/tresk/ui/formTreskShow.h"
#include "update/unitHalvexUpdateEngine.h"

#include <QLocale>

#include <cstdio>
#include <cstring>

namespace {

bool printOptionsIfAsked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: HalvexLoader [option=value ...]\n"
                        "  autoupdate=True  install what the check finds without asking; messages go to "
                        "standard error\n"
                        "  RESET            stop the running main program first and start it anew\n"
                        "  every argument is passed on to the main program (Halvex --help lists its own)\n");
            return true;
        }
    return false;
}

// Messages of an unattended run: written out, answered with Yes or else OK.
class TLoaderLogPresenter : public IHalvexMessagePresenter
{
public:
    int Present(const TMessageRequest &request) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.Caption), qPrintable(request.Text));
        return request.Buttons == mbsYesNo || request.Buttons == mbsYesNoCancel ? mrYes : mrOk;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (printOptionsIfAsked(argc, argv))
        return 0;
    THalvexApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvex Loader"));
    THalvexLoaderEngineVariant variant;
    TLoaderLogPresenter logPresenter;
    const bool unattended = GetStartupParam(QStringLiteral("autoupdate")) == QLatin1String("True");
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("halvex_update"), halvex_update_initialize, halvex_update_finalize)
        .AddStep(
            QStringLiteral("engine variant"), [&variant] { HalvexUpdateEngine->SetVariant(&variant); },
            [] { HalvexUpdateEngine->SetVariant(nullptr); })
        .AddStep(
            QStringLiteral("message presenter"),
            [&] {
                if (unattended)
                    SetMessagePresenter(&logPresenter);
            },
            [] { SetMessagePresenter(nullptr); });
    if (!startup.Start())
        return 1;
    // A database that does not open is told in the skinned box the other programs show for it.
    IHalvexMessagePresenter *plain = unattended ? nullptr : SetMessagePresenter(&TreskShowPresenter());
    const bool opened = startup.OpenDatabase();
    if (plain)
        SetMessagePresenter(plain);
    if (!opened)
        return 1;
    ApplyApplicationIcon();
    int rc = 1;
    try {
        QStringList arguments = QApplication::arguments();
        arguments.removeFirst();
        THalvexLoaderForm form(arguments, unattended);
        form.show();
        rc = app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        ShowError(QString::fromUtf8(e.what()));
    }
    startup.Stop();
    return rc;
}
