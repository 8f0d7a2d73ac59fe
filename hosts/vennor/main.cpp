// The Vennor product's host: prepares the process, opens the database and configuration, keeps one
// instance per main version, loads the product's packages and shows the product's login window.
//
// The product packages halvex_Vennor and halvex_Gorranbase live outside this tree; they are loaded
// by name from <root>/bin/ before the data module, where linking them would have started them.
// halvex_Vennor registers the classes "TVennorDM" and "TVennorLoginForm" and exports InitFactory.
#include "framework/core/ui/formWait.h"
#include "framework/core/unit/app/unitHalvexApplication.h"
#include "framework/core/unit/app/unitHalvexClasses.h"
#include "framework/core/unit/app/unitHalvexComServer.h"
#include "framework/core/unit/app/unitHalvexCommon.h"
#include "framework/core/unit/app/unitHalvexPackage.h"
#include "framework/core/unit/catalogue/unitHalvexMisc.h"
#include "framework/core/unit/catalogue/unitHalvexSystem.h"
#include "framework/core/unit/config/unitDeployment.h"
#include "framework/core/unit/net/unitHalvexProxy.h"
#include "framework/core/unit/system/unitHalvexGlobals.h"
#include "framework/core/unit/system/unitSystem.h"
#include "framework/main/login/formLogin.h"
#include "hosts/common/HostProgram.h"
#include "hosts/common/SingleInstance.h"
#include "hosts/vennor/VennorStartFailure.h"
#include "packages/halvex_core/HalvexStartup.h"
#include "platform/LibraryTable.h"
#include "platform/PlatformLog.h"
#include "platform/automation/ComModule.h"
#include "platform/qt/HalvexLocalChannel.h"
#include "platform/qt/HalvexMessageNumbers.h"
#include "platform/qt/HalvexMessages.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The product packages in the order linking would have started them.
const char *const kProductPackages[] = {"halvex_Gorranbase.bpl", "halvex_Vennor.bpl"};
const char kProductPackage[] = "halvex_Vennor.bpl";
const char kProductDataModule[] = "TVennorDM";
const char kProductLoginForm[] = "TVennorLoginForm";

using TInitFactory = void (*)();

// Message goes to standard error and the log, Shown to the box.
int failStart(const QString &Message, const QString &Shown)
{
    return ReportVennorStartFailure(Message, Shown, VennorHasDesktop());
}

// What failed, in both forms.
struct TVennorFailure
{
    QString Message;
    QString Shown;
};

bool printUsageIfAsked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: Vennor\n"
                "  the Vennor product's host: loads halvex_Gorranbase and halvex_Vennor from the bin/ folder "
                "of its root\n  and shows the product's login window; it takes no options\n");
            return true;
        }
    return false;
}

// Loads the product packages and finds what the host needs of them; what is missing, if anything.
std::optional<TVennorFailure> loadProduct(TInitFactory &InitFactory)
{
    for (const char *package : kProductPackages) {
        try {
            LoadPackage(QString::fromLatin1(package));
        } catch (const EHalvexError &e) {
            return TVennorFailure{
                QStringLiteral("the product package %1 cannot be loaded: %2")
                    .arg(QString::fromLatin1(package), e.Message()),
                QStringLiteral("产品包 %1 无法加载，原因已写入日志。").arg(QString::fromLatin1(package))};
        }
    }
    for (const char *className : {kProductDataModule, kProductLoginForm})
        if (!HalvexClasses().IsRegistered(QString::fromLatin1(className)))
            return TVennorFailure{
                QStringLiteral("the product package registers no class %1")
                    .arg(QString::fromLatin1(className)),
                QStringLiteral("产品包没有注册类 %1。").arg(QString::fromLatin1(className))};
    // Loaded above and kept for the run: the table only finds its entry point.
    const QByteArray packageFile = QFile::encodeName(PackageFilePath(QString::fromLatin1(kProductPackage)));
    halvex::platform::LibraryTable package(packageFile.constData());
    package.bind(InitFactory, "InitFactory");
    if (!InitFactory)
        return TVennorFailure{
            QStringLiteral("the product package %1 has no InitFactory")
                .arg(QString::fromLatin1(kProductPackage)),
            QStringLiteral("产品包 %1 没有 InitFactory。").arg(QString::fromLatin1(kProductPackage))};
    return std::nullopt;
}

int run(THalvexApplication &app, THalvexStartup &startup)
{
    using halvex::channel::THalvexLocalChannel;
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    ComServer = &halvex::automation::processComModule();
    // The engine keeps no table files, so there are no leftovers to delete by suffix.

    TInitFactory InitFactory = nullptr;
    if (const std::optional<TVennorFailure> missing = loadProduct(InitFactory))
        return failStart(missing->Message, missing->Shown);

    if (!startup.OpenDatabase())
        return 1;
    HalvexSystemConfig->LoadGlobalConfig();
    HalvexGlobals->CurrentUserName =
        HalvexSystemConfig->GetGlobalValue(ConfigKeyName("SYSTEM.VENNORPRESETUSERNAME"));
    HalvexGlobals->CurrentUserPassword = HalvexDeployment().PlaceholderPassword;

    std::unique_ptr<QObject> VennorDM(CreateHalvexObject(QString::fromLatin1(kProductDataModule)));
    if (!VennorDM)
        return failStart(
            QStringLiteral("the class %1 made no object").arg(QString::fromLatin1(kProductDataModule)),
            QStringLiteral("类 %1 没有创建对象。").arg(QString::fromLatin1(kProductDataModule)));

    ApplicationTitle = HalvexSystemConfig->UILoginTitle();
    HalvexLoginWinClassName = QStringLiteral("THalvexLoginForm_") + HalvexSystemConfig->MainVersionName();
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);

    // One running host per main version: a second start asks the first to show itself and ends.
    THalvexLocalChannel channel(HalvexLoginWinClassName);
    if (const std::optional<int> ended = ClaimSingleInstance(channel, HalvexLoginWinClassName, "Vennor"))
        return *ended;
    QPointer<QWidget> loginForm;
    channel.OnMessage = [&loginForm](quint32 msg) {
        if (loginForm)
            halvex::msg::PostMessage(halvex::msg::HandleOf(loginForm), msg);
    };

    ShowFormWait(nullptr, QStringLiteral("    正在初始化，请稍候..."), true);
    HalvexMiscHelper->LoadBplPackages(HalvexSystemConfig->LoadBplPackages());
    ShowFormWait(nullptr, QStringLiteral("   正在检测系统兼容性，请稍候..."), true);
    HalvexProxy->GetProxySetting();
    CheckSystemComp();
    try {
        SetRunOnOSStartup(HalvexSystemConfig->RunOnOSStartup(), QString());
    } catch (const std::exception &e) {
        halvex::platform::logMessage(halvex::platform::LogLevel::Warning,
                                     std::string("The run-at-start-up setting was not applied: ") + e.what());
    }
    InitFormWait(QStringLiteral("   正在加载主窗口，请稍候..."));
    InitFactory();
    std::unique_ptr<QWidget> form(CreateHalvexObjectAs<QWidget>(QString::fromLatin1(kProductLoginForm)));
    if (!form) {
        HideFormWait();
        return failStart(
            QStringLiteral("the class %1 made no window").arg(QString::fromLatin1(kProductLoginForm)),
            QStringLiteral("类 %1 没有创建窗口。").arg(QString::fromLatin1(kProductLoginForm)));
    }
    loginForm = form.get();
    form->show();
    HideFormWait();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (printUsageIfAsked(argc, argv))
        return 0;
    // Product packages may show web pages, whose views share their GL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    THalvexApplication app(argc, argv);
    return RunHostProgram(app, run);
}
