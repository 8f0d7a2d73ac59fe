// The main program: creates the data module, loads the configuration, makes the main and login
// windows by their registered names and runs the message loop.
//
// Own options: quitonshow=True ends once the window shows; module=<name> opens that module once logged
// in (HALVEXANLG=True logs in on the anonymous road); screenshot=<file> saves a picture of what shows (the
// work area when a module opened, the main window once logged in, else the login window) and exits.
#include "framework/core/dm/dmHalvex.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/formLogin.h"
#include "framework/main/formMain.h"
#include "framework/main/unitDesktopManager.h"
#include "framework/main/unitLoginLogic.h"
#include "framework/main/unitMainFormPort.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "packages/halvex_main/HalvexMainPackage.h"
#include "packages/halvex_update/HalvexUpdatePackage.h"
#include "packages/halvex_web/HalvexWebPackage.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"
#include "products/tresk/ui/formTreskShow.h"
#include "update/threadAutoUpdate.h"

#include <QTimer>

#include <cstdio>

namespace {

// The registered class a key names, or ours when the key is empty.
QString classNameOf(const QString &configured, const char *fallback)
{
    return configured.trimmed().isEmpty() ? QString::fromLatin1(fallback) : configured.trimmed();
}

int run(THalvexApplication &app, THalvexStartup &startup)
{
    using halvex::channel::THalvexLocalChannel;
    HalvexLoginWinClassName = QStringLiteral("THalvexLoginForm");
    // One running program per user: a second start asks the first to show itself and ends.
    THalvexLocalChannel channel(HalvexLoginWinClassName);
    if (!channel.Acquire()) {
        const bool delivered =
            THalvexLocalChannel::Send(HalvexLoginWinClassName, halvex::msg::WM_RESTOREREQUEST);
        std::fprintf(stderr, "already running; restore request %s\n",
                     delivered ? "delivered" : "not delivered");
        return 0;
    }
    channel.OnMessage = [](quint32 msg) {
        std::fprintf(stderr, "message %u received\n", msg);
        if (HalvexLoginForm)
            halvex::msg::PostMessage(halvex::msg::HandleOf(HalvexLoginForm), msg);
    };

    if (!startup.OpenDatabase())
        return 1;
    HalvexSystemConfig->LoadGlobalConfig();

    ApplicationTitle = HalvexSystemConfig->UIMainTitle();
    if (ApplicationTitle.isEmpty())
        ApplicationTitle = QStringLiteral("Halvex");

    HalvexMainForm = CreateHalvexObjectAs<THalvexCustomForm>(
        classNameOf(HalvexSystemConfig->MainFormClassName(), "THalvexMainForm"));
    HalvexLoginForm = CreateHalvexObjectAs<THalvexLoginForm>(
        classNameOf(HalvexSystemConfig->LoginFormClassName(), "THalvexLoginForm"));
    IHalvexMainFormPort *main = HalvexMainFormPort();
    if (!HalvexMainForm || !HalvexLoginForm || !main) {
        ShowError(QStringLiteral("主窗口或登录窗口没有注册。"));
        return 1;
    }
    main->HostLoginForm(HalvexLoginForm);
    main->ShowForm();
    // Periodic update checks run from here to the exit; the main window asks whether one is running (its
    // status picture and the exit question).
    THalvexMainForm::UpdateOverQuery = [] { return UpdateOver.load(); };
    StartAutoUpdateThread();

    // Own option quitonshow=True: ends at the first turn of the loop once the window shows (the
    // start-up benchmark).
    if (GetStartupParam(QStringLiteral("quitonshow")) == QLatin1String("True"))
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    // The main window builds its content once it shows after the login.
    const QString module = GetStartupParam(QStringLiteral("module"));
    if (!module.isEmpty()) {
        QTimer::singleShot(1000, &app, [module] {
            if (HalvexGlobals->LoggedIn && HalvexMainFormPort())
                HalvexMainFormPort()->ActiveModule(module);
        });
    }
    const QString shot = GetStartupParam(QStringLiteral("screenshot"));
    if (!shot.isEmpty() && shot != QLatin1String("True")) {
        QTimer::singleShot(module.isEmpty() ? 1500 : 2500, &app, [shot] {
            QWidget *shown = HalvexLoginForm;
            if (HalvexDesktopManager && HalvexDesktopManager->DesktopForm() &&
                HalvexDesktopManager->DesktopForm()->isVisible())
                shown = HalvexDesktopManager->DesktopForm();
            else if (HalvexGlobals->LoggedIn && HalvexMainForm)
                shown = HalvexMainForm;
            const bool saved = shown && shown->grab().save(shot);
            std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(shot));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    const int rc = app.exec();
    StopAutoUpdateThread();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    // Web views share their GL context; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    THalvexApplication app(argc, argv);
    // The packages start in link order and end in the reverse order; the skinned boxes present
    // messages from then on.
    IHalvexMessagePresenter *previous = nullptr;
    THalvexStartup startup;
    startup.AddPackage(QStringLiteral("halvex_update"), halvex_update_initialize, halvex_update_finalize)
        .AddPackage(QStringLiteral("halvex_web"), halvex_web_initialize, halvex_web_finalize)
        .AddPackage(QStringLiteral("halvex_main"), halvex_main_initialize, halvex_main_finalize)
        .AddStep(
            QStringLiteral("message presenter"),
            [&previous] { previous = SetMessagePresenter(&TreskShowPresenter()); },
            [&previous] { SetMessagePresenter(previous); });
    if (!startup.Start())
        return 1;
    int rc = 1;
    try {
        rc = run(app, startup);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        ShowError(QString::fromUtf8(e.what()));
    }
    startup.Stop();
    return rc;
}
